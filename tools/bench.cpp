// The search signature: the library's bench positions searched to a fixed
// depth with the engine's own root preparation and iterative deepening, but
// without book, learn table or clock. The node total changes only when the
// search or the evaluation changes; both builds must give the same total.
// The engine's own "bench" command runs the same list.
//
// Usage: bench [DEPTH]

#include <cstdio>

#include "search.h"
#include "utils.h"

int main(int argc, char** argv) {
    int depth = ReadBenchDepth(argc > 1 ? argv[1] : nullptr);
    if (depth == 0) return 2;
    InitAllVar();
    BenchResult result;
    if (!RunBench(depth, &result)) return 1;
    std::printf("nodes %llu ms %lld nps %llu\n", static_cast<unsigned long long>(result.nodes),
                static_cast<long long>(result.ms), static_cast<unsigned long long>(result.nps));
    return 0;
}
