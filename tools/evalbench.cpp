// Speed of the static evaluation: full evaluations per second over a fixed
// set of openings, middlegames and endgames, plus positions reached from
// them by deterministic pseudo-random legal moves.
//
// usage: evalbench [evaluations per position, default 20000]
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "genmov.h"
#include "score.h"
#include "utils.h"

namespace {

// Board, side to move, castling rights and en passant square, without move counters. The array
// sizes everything below, so an entry can be added freely, but one that SetUpPosition rejects ends
// the run with status 1. Adding or moving entries changes the checksum.
constexpr const char* FENS[] = {
    // Openings.
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
    "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq -",
    "rnbqk2r/ppp1ppbp/3p1np1/8/2PPP3/2N5/PP3PPP/R1BQKBNR w KQkq -",
    "rnbqkb1r/ppp2ppp/4pn2/3p4/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq -",
    "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -",
    "rnbqkbnr/ppp1pppp/8/3p4/3P4/8/PPP1PPPP/RNBQKBNR w KQkq -",
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQK2R b KQkq -",
    // Middlegames.
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ -",
    "r4rk1/4Rp2/6p1/1p1p1bNp/p1qP3P/2P1Q3/P4PP1/4R1K1 b - -",
    "2kr3r/ppp2ppp/2n5/2b1p3/4P1q1/2NP1N2/PPP2PPP/R2QKB1R w KQ -",
    "r2q1rk1/1b1nbppp/p2ppn2/1p6/3NP3/1BN1B3/PPP1QPPP/R4RK1 b - -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r1b2rk1/2q1bppp/p2p1n2/np2p3/3PP3/2P2N1P/PPB2PP1/RNBQR1K1 w - -",
    "r2qr1k1/pp1nbppp/2p1pn2/3p4/2PP1B2/2N1PN1P/PP3PP1/R2QKB1R w KQ -",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/2RQ1RK1 w - -",
    "r1bqr1k1/pp3pbp/2pp1np1/4n3/2PNP3/2N1BP2/PP1QB1PP/R4RK1 w - -",
    "rn3rk1/pbppq1pp/1p2pb2/4N2Q/3PN3/3B4/PPP2PPP/R3K2R w KQ -",
    "r1b1k2r/ppppnppp/2n2q2/2b5/3NP3/2P1B3/PP3PPP/RN1QKB1R w KQkq -",
    "3r1rk1/p4ppp/1qp1b3/2b1p3/4P3/1BN2Q2/PPP2PPP/3R1RK1 w - -",
    "r4rk1/pp1b1ppp/2n1pq2/3p4/3P4/2PB1N2/P4PPP/R2Q1RK1 w - -",
    "2r2rk1/1bqnbppp/pp1ppn2/8/P1PNP3/1PN1BP2/4B1PP/R2Q1RK1 w - -",
    "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - -",
    "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq -",
    // Endgames.
    "8/8/8/P7/8/8/8/k6K w - -",
    "2r3k1/1P3ppp/8/3N4/8/5B2/5PPP/3R2K1 w - -",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -",
    "8/5pk1/6p1/7p/7P/6P1/5PK1/8 b - -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "8/8/4k3/8/2B5/8/3NK3/8 w - -",
    "4r1k1/pp3ppp/8/2b5/8/1P3N2/P4PPP/3R2K1 b - -",
    "8/pp3k2/2p1p3/3p1p2/3P1P2/2P1PK2/PP6/8 w - -",
    "8/8/1p1k4/p1p5/P1P1K3/1P6/8/8 w - -",
    "r5k1/5ppp/8/8/8/8/5PPP/R5K1 w - -",
    "8/8/8/3k4/8/8/1PP5/1K6 w - -",
    "3q2k1/5ppp/8/8/8/8/1Q3PPP/6K1 w - -",
    "8/4kp2/6p1/3B4/8/6P1/5PK1/3b4 w - -",
    "6k1/6p1/5p1p/8/3N4/6PP/5PK1/2n5 b - -",
    "8/8/2k5/5R2/8/1K6/8/5r2 w - -",
    "4k3/8/8/8/8/8/4P3/4K3 w - -",
    "1k6/8/8/8/8/8/6PP/Q5K1 b - -",
    "8/3k4/8/8/8/8/2NBK3/8 w - -",
};
constexpr int FEN_COUNT = int(sizeof FENS / sizeof FENS[0]);
// Each set-up position is also the start of walks of these lengths.
constexpr int WALKS[] = {4, 10, 18, 30};
constexpr int WALK_COUNT = int(sizeof WALKS / sizeof WALKS[0]);
// Each FEN gives itself plus one position per walk length: 44 * (1 + 4) = 220 slots.
constexpr int MAX_POSITIONS = FEN_COUNT * (1 + WALK_COUNT);

// Everything the evaluation reads sits in front of the game record.
constexpr size_t BOARD_BYTES = offsetof(Position, gamePly);
// Raw leading bytes of pos, one row per position. A field the evaluation reads must stay ahead of
// gamePly in Position, or Restore would leave it with the value of another position.
unsigned char saved[MAX_POSITIONS][BOARD_BYTES];
int positionCount;

// Fixed start value, so that every run walks to the same positions. It is handed to RandomWalk by
// address and never reset between walks.
uint32_t walkSeed = 20240601;

// Does no bounds check: it relies on BuildPositions running once and storing no more than
// MAX_POSITIONS entries.
void Keep() { std::memcpy(saved[positionCount++], &pos, BOARD_BYTES); }
// Overwrites only the part before gamePly; the game record behind it stays as the last walk left
// it.
void Restore(int i) { std::memcpy(&pos, saved[i], BOARD_BYTES); }

// Fills saved with each FEN followed by its walks, shortest first, and stops at the first FEN that
// can't be set up.
bool BuildPositions() {
    for (const char* fen : FENS) {
        if (!SetUpPosition(fen)) {
            std::fprintf(stderr, "bad FEN: %s\n", fen);
            return false;
        }
        Keep();
        for (int length : WALKS) {
            // Every walk starts again from the FEN; without this the lengths would add up, 4, then
            // 14, then 32 moves. The same FEN was accepted above, so the result needs no second
            // check.
            SetUpPosition(fen);
            RandomWalk(length, &walkSeed, nullptr);
            Keep();
        }
    }
    // Set once here because the timing loops restore only the board bytes.
    searchPly = 0;
    return true;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    InitAllVar();
    long repeat = argc > 1 ? std::atol(argv[1]) : 20000;
    // Text that is no number reads as 0 and becomes 1, which keeps the divisions below away from
    // zero evaluations.
    if (repeat < 1) repeat = 1;
    if (!BuildPositions()) return 1;
    using Clock = std::chrono::steady_clock;
    std::printf("positions: %d (%d set up from FEN, %d reached by random legal moves)\n", positionCount,
                FEN_COUNT, positionCount - FEN_COUNT);

    // Table building, once per search root.
    const int INIT_CALLS = 10 * positionCount;
    auto start = Clock::now();
    for (int i = 0; i < INIT_CALLS; i++) {
        // Cycles through the positions, ten times each. The copy is inside the timed span, so the
        // printed time per call includes it.
        Restore(i % positionCount);
        InitEvaluate();
    }
    double initSeconds = Seconds(Clock::now() - start);
    std::printf("InitEvaluate: %.2f us per call\n", 1e6 * initSeconds / INIT_CALLS);

    // As the search does it: tables built for the position, then many
    // evaluations with a full window.
    long long checksum = 0;
    Clock::duration evalTime{};
    for (int i = 0; i < positionCount; i++) {
        Restore(i);
        InitEvaluate();
        // The clock starts after the restore and the table building, so only the evaluations
        // count.
        auto t0 = Clock::now();
        for (long r = 0; r < repeat; r++)
            checksum += Evaluate(-1000000, 1000000) + hangingValue[pos.side];
        // Sums the spans of the single positions; with the default repeat that covers 220 * 20000
        // = 4,400,000 evaluations.
        evalTime += Clock::now() - t0;
    }
    double evals = double(positionCount) * double(repeat);
    double s = Seconds(evalTime);
    std::printf("full evaluations, position by position: %.0f in %.3f s = %.0f evals/s (%.1f ns each)\n",
                evals, s, evals / s, 1e9 * s / evals);

    // All positions in turn, so that no branch pattern repeats; restoring
    // the board record is timed alone and taken out.
    long rounds = repeat / 10 > 0 ? repeat / 10 : 1;
    // Same loop shape as the timed run below, with the evaluation left out. Reading pos.side gives
    // each copy a use.
    start = Clock::now();
    for (long r = 0; r < rounds; r++)
        for (int i = 0; i < positionCount; i++) {
            Restore(i);
            checksum += pos.side;
        }
    double restoreSeconds = Seconds(Clock::now() - start);
    start = Clock::now();
    for (long r = 0; r < rounds; r++)
        for (int i = 0; i < positionCount; i++) {
            Restore(i);
            checksum += Evaluate(-1000000, 1000000);
        }
    // What remains after taking out the copying is the evaluation time. By default it covers 2000
    // rounds of 220 positions, 440,000 evaluations.
    double mixedSeconds = Seconds(Clock::now() - start) - restoreSeconds;
    double mixedEvals = double(rounds) * positionCount;
    std::printf(
        "full evaluations, positions interleaved: %.0f in %.3f s = %.0f evals/s (%.1f ns each)\n",
        mixedEvals, mixedSeconds, mixedEvals / mixedSeconds, 1e9 * mixedSeconds / mixedEvals);
    // Printing the sum keeps the evaluation results in use, so the optimizer can't discard them.
    // It depends on the repeat count, so compare it only between runs with the same argument.
    std::printf("checksum: %lld\n", checksum);
    return 0;
}
