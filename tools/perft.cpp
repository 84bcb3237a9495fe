// perft "FEN" DEPTH [--divide]: counts the leaves of the legal-move tree
// with the engine's own generator, make and unmake.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "genmov.h"
#include "utils.h"

// Validates the arguments, calls InitAllVar before setting up the position, then times either one
// Perft call or a split by root move. Exit status is 2 for bad arguments, 1 for a rejected
// position and 0 after a count.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: perft \"FEN\" DEPTH [--divide]\n"
                     "counts the engine's own move tree, which has no rook or bishop\n"
                     "promotions: with promotions about, counts differ from published tables\n");
        return 2;
    }
    InitAllVar();
    if (!SetUpPosition(argv[1])) {
        std::fprintf(stderr, "perft: cannot set up the position \"%s\"\n", argv[1]);
        return 1;
    }
    // atoi returns 0 for text with no leading number, so such input fails the range check below.
    int depth = std::atoi(argv[2]);
    bool divide = argc > 3 && std::strcmp(argv[3], "--divide") == 0;
    if (depth < 1 || depth > 20) {
        std::fprintf(stderr, "perft: depth must be 1 to 20\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    uint64_t total = 0;
    if (divide) {
        LegalMoveList();
        // The root moves fill the half-open range from first to last; equal bounds skip the loop
        // and leave total at 0.
        int first = moveListStart[0], last = moveListStart[1];
        for (int i = first; i < last; i++) {
            MoveWord m = moveStack[i];
            MakeMove(m);
            // At depth 1 the root move is itself the leaf, so it counts as 1; at depth 3 each root
            // move adds Perft(2).
            uint64_t n = depth == 1 ? 1 : Perft(depth - 1);
            UnMakeMove(m);
            // The children's lists overwrote the stack above the root list only.
            char text[8];
            std::printf("%s %llu\n", MoveToStr(m, text), static_cast<unsigned long long>(n));
            total += n;
        }
    } else {
        total = Perft(depth);
    }
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    // A run under one millisecond would divide by zero, so it reports the plain total; 500 nodes
    // in 2 ms give 250000.
    unsigned long long nps = ms > 0 ? total * 1000ULL / static_cast<unsigned long long>(ms) : total;
    std::printf("nodes %llu ms %lld nps %llu\n", static_cast<unsigned long long>(total),
                static_cast<long long>(ms), nps);
    return 0;
}
