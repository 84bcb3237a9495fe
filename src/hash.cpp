#include "hash.h"

#include <cstdint>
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
constexpr uint64_t MEGABYTE = 1 << 20;

int hashMegabytes = 0;

// Whole large pages, so that the block may be aligned to them.
size_t TableBytes(uint64_t entries) {
    uint64_t bytes = entries * sizeof(HashEntry);
    return size_t((bytes + LARGE_PAGE_BYTES - 1) / LARGE_PAGE_BYTES * LARGE_PAGE_BYTES);
}

// The bytes of each table now allocated, and whether both are still as the
// system gave them.
size_t tableBytes = 0;
bool tablesFresh = false;

#if defined(__linux__)
// Anonymous memory comes zeroed and is only taken as the search touches it,
// so a new size costs nothing at once (a GUI's next command is answered
// without delay) and the first clear can be left out. One large page more
// is asked for, so that the table can start on a large-page boundary.
constexpr bool FRESH_TABLES_ARE_ZERO = true;

HashEntry* MapTable(size_t bytes) {
    size_t mapped = bytes + LARGE_PAGE_BYTES;
    void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    uintptr_t first = reinterpret_cast<uintptr_t>(block);
    uintptr_t start = (first + LARGE_PAGE_BYTES - 1) & ~uintptr_t(LARGE_PAGE_BYTES - 1);
    size_t before = start - first, after = mapped - before - bytes;
    if (before) munmap(block, before);
    if (after) munmap(reinterpret_cast<void*>(start + bytes), after);
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<HashEntry*>(start);
}

void UnmapTable(HashEntry* table, size_t bytes) {
    if (table) munmap(table, bytes);
}
#else
constexpr bool FRESH_TABLES_ARE_ZERO = false;

HashEntry* MapTable(size_t bytes) {
    return static_cast<HashEntry*>(std::aligned_alloc(LARGE_PAGE_BYTES, bytes));
}

void UnmapTable(HashEntry* table, size_t) { std::free(table); }
#endif

}  // namespace

uint64_t hashEntryCount;
uint32_t hashIndexMask;

uint64_t HashEntriesFor(int megabytes) {
    uint64_t half = uint64_t(megabytes) * MEGABYTE / 2;
    uint64_t entries = 1;
    while (2 * entries * sizeof(HashEntry) <= half) entries *= 2;
    return entries;
}

static_assert(DEFAULT_HASH_MEGABYTES * MEGABYTE / 2 / sizeof(HashEntry) == 1 << 19,
              "the default tables hold 2^19 entries each, exactly filling their half");

bool ResizeHash(int megabytes) {
    // Every search clears the tables anyway: the same size stays as it is.
    if (megabytes == hashMegabytes) return true;
    uint64_t entries = HashEntriesFor(megabytes);
    // The index is the low word of the key.
    if (entries > uint64_t(UINT32_MAX) + 1) return false;
    size_t bytes = TableBytes(entries);
    HashEntry* tables[2] = {MapTable(bytes), MapTable(bytes)};
    if (!tables[WHITE] || !tables[BLACK]) {
        UnmapTable(tables[WHITE], bytes);
        UnmapTable(tables[BLACK], bytes);
        return false;
    }
    for (int side = WHITE; side <= BLACK; side++) {
        UnmapTable(hashTable[side], tableBytes);
        hashTable[side] = tables[side];
    }
    tableBytes = bytes;
    hashEntryCount = entries;
    hashIndexMask = uint32_t(entries - 1);
    hashMegabytes = megabytes;
    tablesFresh = false;
    if (FRESH_TABLES_ARE_ZERO)
        tablesFresh = true;
    else
        ClearHash();
    return true;
}

int HashMegabytes() { return hashMegabytes; }

HashEntry* AllocateHashTable(uint64_t entries) { return MapTable(TableBytes(entries)); }

void FreeHashTable(HashEntry* table, uint64_t entries) { UnmapTable(table, TableBytes(entries)); }

void ClearHash() {
    // Nothing was stored in fresh tables: every store comes after the clear
    // at the start of a search.
    if (tablesFresh) {
        tablesFresh = false;
        return;
    }
    for (int side = WHITE; side <= BLACK; side++)
        std::memset(static_cast<void*>(hashTable[side]), 0, hashEntryCount * sizeof(HashEntry));
}

void HashInit() {
    if (!hashTable[WHITE]) Assert(ResizeHash(DEFAULT_HASH_MEGABYTES));
    for (int col = WHITE; col <= BLACK; col++)
        for (int kind = PAWN; kind <= KING; kind++)
            for (int sq = 0; sq < 64; sq++) zobristKey[col][kind][sq] = Rand64();
}
