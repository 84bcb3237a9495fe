// The program entry.
#pragma once

// The directory of the program file from the path it was started by, with
// its trailing separator; empty when the path has none.
void DeriveProgramDir(const char* programPath, char* dir, int size);
// "engine bench [DEPTH]": the bench list at the default depth (or DEPTH),
// ending with the line "N nodes R nps"; returns the exit status.
int RunBenchCommand(const char* depthArg);
