// learndump FILE: shows what the engine has learned, one line per position
// of the learn file in file order, then a summary. The records are checked
// by the engine's own loader rules; on a damaged file it shows what could
// be read, says where and why it stopped, and exits with status 1.
#include <cstdio>

#include "genmov.h"
#include "learn.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: learndump FILE\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    long offset = 0;
    int nodes = 0, bookNodes = 0;
    LearnNode node;
    const char* problem = nullptr;
    int status;
    while ((status = ReadLearnRecord(file, &node, &problem)) == 1) {
        std::printf("%s | %s | value %d | depth %d | weight %d | %s\n", node.epd,
                    node.toMove == WHITE ? "white" : "black", node.value, node.depth, node.weight,
                    node.fromBook ? "book" : "searched");
        nodes++;
        bookNodes += node.fromBook;
        offset += node.size;
    }
    std::fclose(file);
    std::printf("nodes %d, book nodes %d, searched nodes %d, bytes %ld\n", nodes, bookNodes,
                nodes - bookNodes, offset);
    if (status == 0) return 0;
    std::printf("damaged: stopped at byte %ld: %s\n", offset, problem);
    return 1;
}
