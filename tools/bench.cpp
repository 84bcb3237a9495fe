// The search signature: the library's bench positions searched to a fixed
// depth with the engine's own root preparation and iterative deepening, but
// without book, learn table or clock. The node total changes only when the
// search or the evaluation changes; both builds must give the same total.
// The engine's own "bench" command runs the same list.
//
// Usage: bench [modern] [DEPTH [THREADS [HASH_MB]]] [--multipv N]
// With "modern" the modern search mode runs, at its own default depth.
// With --multipv the same searches find N lines at each depth: their node
// total shows what the further lines cost (it is no signature).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modern.h"
#include "search.h"
#include "utils.h"

int main(int argc, char** argv) {
    // The depth, threads and hash size in that order, --multipv anywhere.
    const char* positional[3] = {nullptr, nullptr, nullptr};
    int positionals = 0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--multipv") == 0 && i + 1 < argc) {
            multiPV = std::atoi(argv[++i]);
            if (multiPV < 1 || multiPV > MAX_MULTI_PV) {
                std::fprintf(stderr, "bench: --multipv takes 1 to %d\n", MAX_MULTI_PV);
                return 2;
            }
        } else if (positionals == 0 && SetSearchModeByName(argv[i])) {
            continue;
        } else if (positionals < 3) {
            positional[positionals++] = argv[i];
        }
    }
    int depth = ReadBenchDepth(positional[0]);
    if (depth == 0) return 2;
    InitAllVar();
    if (!ReadBenchSetup(positional[1], positional[2])) return 2;
    BenchResult result;
    if (!RunBench(depth, &result)) return 1;
    std::printf("nodes %llu ms %lld nps %llu\n", static_cast<unsigned long long>(result.nodes),
                static_cast<long long>(result.ms), static_cast<unsigned long long>(result.nps));
    return 0;
}
