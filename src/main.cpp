#include "main.h"

#include <cstring>

#include "play.h"

void DeriveProgramDir(const char* programPath, char* dir, int size) {
    dir[0] = 0;
    if (!programPath) return;
    const char* cut = std::strrchr(programPath, '\\');
    if (!cut) cut = std::strrchr(programPath, '/');
    if (!cut) return;
    int length = int(cut - programPath) + 1;
    if (length >= size) return;
    std::memcpy(dir, programPath, size_t(length));
    dir[length] = 0;
}

int main(int argc, char** argv) {
    char programDir[1024];
    DeriveProgramDir(argc > 0 ? argv[0] : nullptr, programDir, sizeof programDir);
    PlayWinBoard(programDir);
    return 0;
}
