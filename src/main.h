// The program entry.
#pragma once

// The directory of the program file from the path it was started by, with
// its trailing separator; empty when the path has none.
void DeriveProgramDir(const char* programPath, char* dir, int size);
