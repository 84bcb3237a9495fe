// learnwrite: what it costs to keep the learn file at every move.
//
//   learnwrite BOOK DIR [NODES [ROUNDS]]
//
// Builds a learn table from the book, grows it with searched nodes to
// NODES in all (default 8000, about the 380 kB of a learn file after many
// games), then times ROUNDS (default 50) moves' worth of keeping it in
// DIR, each after one new searched node:
//   rewrite  the engine's own way: lock, read and merge the file, write it
//            beside, sync, rename, sync the directory;
//   journal  the other way considered: one checksummed record appended to
//            a journal beside the file and synced.
// Prints the median and the largest time of each, and the sizes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "genmov.h"
#include "hash.h"
#include "learn.h"
#include "search.h"
#include "utils.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A searched node of its own for each number: a three-move position under
// a made-up key, which spreads the nodes over the buckets as real keys do.
bool PlaceSearchedNode(int number) {
    InitNewGame();
    MoveWord line[3];
    const char* moves[][3] = {
        {"a2a3", "b7b6", "c2c3"}, {"h2h3", "g7g6", "f2f3"}, {"b2b3", "a7a6", "g2g3"}};
    const char* const* chosen = moves[number % 3];
    for (int i = 0; i < 3; i++)
        if (!StrToMove(chosen[i], &line[i]) || !InsertMoveInGame(line[i])) return false;
    pos.hashKey ^= uint64_t(unsigned(number)) * 0x9E3779B97F4A7C15ull;
    SaveSearchResult(number % 200, 6 + number % 5);
    return true;
}

uint32_t Checksum(const unsigned char* bytes, size_t size) {
    uint32_t sum = 2166136261u;
    for (size_t i = 0; i < size; i++) sum = (sum ^ bytes[i]) * 16777619u;
    return sum;
}

struct Times {
    std::vector<double> ms;
    void Print(const char* name) {
        std::sort(ms.begin(), ms.end());
        std::printf("%-8s median %.2f ms, max %.2f ms over %zu moves\n", name, ms[ms.size() / 2],
                    ms.back(), ms.size());
    }
};

long FileSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: learnwrite BOOK DIR [NODES [ROUNDS]]\n");
        return 2;
    }
    int nodes = argc > 3 ? std::atoi(argv[3]) : 8000;
    int rounds = argc > 4 ? std::atoi(argv[4]) : 50;
    std::string dir = argv[2];
    std::string path = dir + "/learnch12.dat", journal = dir + "/learnch12.jnl";
    InitAllVar();
    ReadLibFile(argv[1]);
    int count = 0;
    for (LearnNode* head : LearnTable)
        for (LearnNode* n = head; n; n = n->next) count++;
    for (int i = 0; count < nodes; i++, count++)
        if (!PlaceSearchedNode(i)) return 1;
    if (!SaveLearnTable(path.c_str())) {
        std::perror(path.c_str());
        return 1;
    }
    std::printf("learn file: %d nodes, %ld bytes\n", count, FileSize(path));

    Times rewrite, append;
    int fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (fd < 0) return 1;
    for (int round = 0; round < rounds; round++) {
        PlaceSearchedNode(nodes + round);
        const LearnNode* node = FindLearnNode();
        auto start = Clock::now();
        if (!SaveLearnTable(path.c_str())) return 1;
        rewrite.ms.push_back(MillisecondsSince(start));

        unsigned char record[LEARN_RECORD_MAX + 4];  // the record, then its checksum
        std::copy_n(reinterpret_cast<const unsigned char*>(node), node->size, record);
        uint32_t sum = Checksum(record, size_t(node->size));
        std::copy_n(reinterpret_cast<const unsigned char*>(&sum), 4, record + node->size);
        start = Clock::now();
        if (write(fd, record, size_t(node->size) + 4) != node->size + 4 || fdatasync(fd) != 0) return 1;
        append.ms.push_back(MillisecondsSince(start));
    }
    close(fd);
    rewrite.Print("rewrite");
    append.Print("journal");
    std::printf("journal after %d moves: %ld bytes\n", rounds, FileSize(journal));
    return 0;
}
