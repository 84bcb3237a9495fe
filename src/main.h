// The program entry.
#pragma once

// The directory of the program file from the path it was started by, with
// its trailing separator; empty when the path has none.
void DeriveProgramDir(const char* programPath, char* dir, int size);
// "engine bench [DEPTH [THREADS [HASH]]]": the bench list at the default
// depth (or DEPTH) on one thread with the default tables (or THREADS
// threads and HASH megabytes), ending with the line "N nodes R nps";
// argv[1] is "bench". Returns the exit status.
int RunBenchCommand(int argc, char** argv);
