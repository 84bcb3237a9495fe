#include "main.h"

#include <cstdio>
#include <cstring>

#include "modern.h"
#include "play.h"
#include "search.h"
#include "uci.h"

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

// "bench [MODE] [DEPTH [THREADS [HASH_MB]]]": the mode's name first, when
// given (the classic search without one).
int RunBenchCommand(int argc, char** argv) {
    int at = 2;
    if (argc > at && SetSearchModeByName(argv[at])) at++;
    auto arg = [&](int i) { return argc > at + i ? argv[at + i] : nullptr; };
    int depth = ReadBenchDepth(arg(0));
    if (depth == 0) return 2;
    InitAllVar();
    if (!ReadBenchSetup(arg(1), arg(2))) return 2;
    BenchResult result;
    if (!RunBench(depth, &result)) return 1;
    // Match runners read the signature and the speed from this last line.
    std::printf("%llu nodes %llu nps\n", static_cast<unsigned long long>(result.nodes),
                static_cast<unsigned long long>(result.nps));
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "bench") == 0) return RunBenchCommand(argc, argv);
    char programDir[1024];
    DeriveProgramDir(argc > 0 ? argv[0] : nullptr, programDir, sizeof programDir);
    StartPlay(programDir);
    // The first line with a word chooses the protocol for the whole run
    // (the xboard loop passes over lines without one too).
    char line[LINE_BUFFER_SIZE];
    bool more = ReadCommandLine(line);
    while (more && line[std::strspn(line, " \n")] == 0) more = ReadCommandLine(line);
    if (more) {
        if (IsUciSwitch(line))
            PlayUci();
        else
            PlayWinBoard(line);
    }
    EndPlay();
    return 0;
}
