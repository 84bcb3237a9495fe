// learndump: shows what the engine has learned.
//
//   learndump FILE            one line per position in file order, then a summary
//   learndump --summary FILE  the nodes by kind: book nodes by weight, searched
//                             nodes by depth
//   learndump OLD NEW         what NEW learned over OLD: the book nodes whose
//                             weight moved, the nodes added, the nodes searched
//                             deeper, and a summary line
//
// The records are checked by the engine's own loader rules; on a damaged
// file it works with what could be read, says where and why it stopped, and
// exits with status 1.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "genmov.h"
#include "learn.h"

namespace {

// The nodes of a file in file order, and where and why reading stopped.
struct LearnFile {
    const char* path;
    std::vector<LearnNode> nodes;
    long bytes = 0;
    bool opened = false;
    const char* problem = nullptr;  // null for a file read to its clean end
};

LearnFile ReadLearnFile(const char* path) {
    LearnFile f;
    f.path = path;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::perror(path);
        return f;
    }
    f.opened = true;
    LearnNode node;
    int status;
    while ((status = ReadLearnRecord(file, &node, &f.problem)) == 1) {
        node.next = nullptr;
        f.nodes.push_back(node);
        f.bytes += node.size;
    }
    std::fclose(file);
    if (status == 0) f.problem = nullptr;
    return f;
}

// 0 for a sound file; otherwise says what is wrong and returns 1.
int Verdict(const LearnFile& f) {
    if (!f.opened) return 1;
    if (!f.problem) return 0;
    std::printf("damaged: %s: stopped at byte %ld: %s\n", f.path, f.bytes, f.problem);
    return 1;
}

const char* SideName(int side) { return side == WHITE ? "white" : "black"; }

// Positions are told apart by their text key and side to move.
using NodeKey = std::pair<std::string, int>;
NodeKey KeyOf(const LearnNode& n) { return {n.epd, n.toMove}; }

int List(const char* path) {
    LearnFile f = ReadLearnFile(path);
    if (!f.opened) return 1;
    int bookNodes = 0;
    for (const LearnNode& n : f.nodes) {
        std::printf("%s | %s | value %d | depth %d | weight %d | %s\n", n.epd, SideName(n.toMove),
                    n.value, n.depth, n.weight, n.fromBook ? "book" : "searched");
        bookNodes += n.fromBook;
    }
    int nodes = int(f.nodes.size());
    std::printf("nodes %d, book nodes %d, searched nodes %d, bytes %ld\n", nodes, bookNodes,
                nodes - bookNodes, f.bytes);
    return Verdict(f);
}

void PrintCounts(const char* kind, const char* by, const std::map<int, int>& counts) {
    int total = 0;
    for (const auto& [value, count] : counts) total += count;
    std::printf("%s nodes %d\n", kind, total);
    for (const auto& [value, count] : counts) std::printf("  %s %d: %d\n", by, value, count);
}

int Summary(const char* path) {
    LearnFile f = ReadLearnFile(path);
    if (!f.opened) return 1;
    std::map<int, int> byWeight, byDepth;
    for (const LearnNode& n : f.nodes) {
        if (n.fromBook)
            byWeight[n.weight]++;
        else
            byDepth[n.depth]++;
    }
    PrintCounts("book", "weight", byWeight);
    PrintCounts("searched", "depth", byDepth);
    std::printf("nodes %zu, bytes %ld\n", f.nodes.size(), f.bytes);
    return Verdict(f);
}

int Compare(const char* oldPath, const char* newPath) {
    LearnFile before = ReadLearnFile(oldPath);
    LearnFile after = ReadLearnFile(newPath);
    if (!before.opened || !after.opened) return 1;
    std::map<NodeKey, const LearnNode*> old;
    for (const LearnNode& n : before.nodes) old[KeyOf(n)] = &n;
    auto oldNode = [&old](const LearnNode& n) -> const LearnNode* {
        auto found = old.find(KeyOf(n));
        return found == old.end() ? nullptr : found->second;
    };

    // Grouped by what changed, each group in the new file's order.
    int up = 0, down = 0, added = 0, deepened = 0, kept = 0;
    for (const LearnNode& n : after.nodes) {
        const LearnNode* o = oldNode(n);
        if (!o || !n.fromBook || !o->fromBook || n.weight == o->weight) continue;
        std::printf("weight %d -> %d | %s | %s\n", o->weight, n.weight, n.epd, SideName(n.toMove));
        (n.weight > o->weight ? up : down)++;
    }
    for (const LearnNode& n : after.nodes) {
        if (oldNode(n)) continue;
        std::printf("added | %s | %s | value %d | depth %d | %s\n", n.epd, SideName(n.toMove), n.value,
                    n.depth, n.fromBook ? "book" : "searched");
        added++;
    }
    for (const LearnNode& n : after.nodes) {
        const LearnNode* o = oldNode(n);
        if (!o) continue;
        kept++;
        if (n.depth <= o->depth) continue;
        std::printf("deepened %d -> %d | %s | %s | value %d -> %d | %s\n", o->depth, n.depth, n.epd,
                    SideName(n.toMove), o->value, n.value, n.fromBook ? "book" : "searched");
        deepened++;
    }
    int missing = int(before.nodes.size()) - kept;
    std::printf("book weights moved %d (%d up, %d down), nodes added %d, deepened %d", up + down, up,
                down, added, deepened);
    if (missing > 0) std::printf(", missing from the new file %d", missing);
    std::printf("; nodes %zu -> %zu\n", before.nodes.size(), after.nodes.size());
    int damaged = Verdict(before);
    return Verdict(after) | damaged;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: learndump FILE            the nodes of a learn file\n"
                 "       learndump --summary FILE  book nodes by weight, searched nodes by depth\n"
                 "       learndump OLD NEW         what NEW learned over OLD\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && argv[1][0] != '-') return List(argv[1]);
    if (argc == 3 && std::strcmp(argv[1], "--summary") == 0) return Summary(argv[2]);
    if (argc == 3 && argv[1][0] != '-') return Compare(argv[1], argv[2]);
    return Usage();
}
