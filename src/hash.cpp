#include "hash.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

uint64_t zobristKey[2][8][64];
HashEntry* hashTable[2];
uint32_t rand15State = 1;

int rand15() {
    rand15State = rand15State * 214013u + 2531011u;
    return int((rand15State >> 16) & 0x7FFF);
}

void srand15(uint32_t seed) { rand15State = seed; }

// Five 15-bit draws; only the low 4 bits of the first survive, in bits 60-63.
uint64_t Rand64() {
    uint64_t r1 = uint64_t(rand15());
    uint64_t r2 = uint64_t(rand15());
    uint64_t r3 = uint64_t(rand15());
    uint64_t r4 = uint64_t(rand15());
    uint64_t r5 = uint64_t(rand15());
    return (r1 << 60) ^ (r2 << 45) ^ (r3 << 30) ^ (r4 << 15) ^ r5;
}

namespace {

// The probes jump all over both tables: on 2 MB pages, where the system
// offers them, they miss the address cache far less often.
constexpr size_t LARGE_PAGE_BYTES = 2 * 1024 * 1024;
static_assert(HASH_TABLE_BYTES % LARGE_PAGE_BYTES == 0);

}  // namespace

HashEntry* AllocateHashTable() {
    void* table = std::aligned_alloc(LARGE_PAGE_BYTES, HASH_TABLE_BYTES);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (table) madvise(table, HASH_TABLE_BYTES, MADV_HUGEPAGE);
#endif
    return static_cast<HashEntry*>(table);
}

void HashInit() {
    for (int col = WHITE; col <= BLACK; col++) {
        hashTable[col] = AllocateHashTable();
        Assert(hashTable[col] != nullptr);
        // Written now, so that the first search does not wait for the
        // system to map the pages in.
        std::memset(hashTable[col], 0, HASH_ENTRIES * sizeof(HashEntry));
        for (int kind = PAWN; kind <= KING; kind++)
            for (int sq = 0; sq < 64; sq++) zobristKey[col][kind][sq] = Rand64();
    }
}
