// perft "FEN" DEPTH [--divide] [--chess960]: counts the leaves of the
// legal-move tree with the engine's own generator, make and unmake. With
// --chess960 the FEN's castling field is read as X-FEN or Shredder-FEN and
// the divide writes castling as the king taking its own rook.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "genmov.h"
#include "utils.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: perft \"FEN\" DEPTH [--divide] [--chess960]\n"
                     "counts the engine's own move tree, which has no rook or bishop\n"
                     "promotions: with promotions about, counts differ from published tables\n");
        return 2;
    }
    bool divide = false;
    for (int i = 3; i < argc; i++) {
        if (std::strcmp(argv[i], "--divide") == 0) {
            divide = true;
        } else if (std::strcmp(argv[i], "--chess960") == 0) {
            chess960 = true;
            chess960Castling = CastlingNotation::KING_TAKES_ROOK;
        } else {
            std::fprintf(stderr, "perft: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    InitAllVar();
    if (!SetUpPosition(argv[1])) {
        std::fprintf(stderr, "perft: cannot set up the position \"%s\"\n", argv[1]);
        return 1;
    }
    int depth = std::atoi(argv[2]);
    if (depth < 1 || depth > 20) {
        std::fprintf(stderr, "perft: depth must be 1 to 20\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    uint64_t total = 0;
    if (divide) {
        LegalMoveList();
        int first = moveListStart[0], last = moveListStart[1];
        for (int i = first; i < last; i++) {
            MoveWord m = moveStack[i];
            MakeMove(m);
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
    unsigned long long nps = ms > 0 ? total * 1000ULL / static_cast<unsigned long long>(ms) : total;
    std::printf("nodes %llu ms %lld nps %llu\n", static_cast<unsigned long long>(total),
                static_cast<long long>(ms), nps);
    return 0;
}
