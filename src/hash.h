// Zobrist keys, the two search hash tables and the engine's own random
// generator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "genmov.h"

constexpr int BOUND_EMPTY = 0;
constexpr int BOUND_UPPER = 1;
constexpr int BOUND_LOWER = 2;
constexpr int BOUND_EXACT = 3;

// The threads of a search share both tables and write them without locks,
// so an entry read while another thread writes it may hold the fields of
// two stores. The high key word is stored folded with the data (keyCheck):
// an entry whose fields do not belong together no longer matches the
// position's key. Every field is read and written once, as a relaxed
// atomic word, so a probe judges the same fields it then uses.
struct HashEntry {
    uint32_t keyLow;
    uint32_t keyCheck;  // the high key word XOR the fold of the data below
    int value;
    int bound;
    int depth;
    MoveWord move;
};

// The data of an entry as a probe reads it.
struct HashProbe {
    bool found;  // the entry belongs to the position
    int value;
    int bound;
    int depth;
    MoveWord move;
};

// The tables' size: megabytes for both together (the default gives each
// 2^19 entries), and the entries of each, a power of two.
constexpr int DEFAULT_HASH_MEGABYTES = 24;
constexpr int MIN_HASH_MEGABYTES = 1;
constexpr int MAX_HASH_MEGABYTES = 65536;
extern uint64_t hashEntryCount;
extern uint32_t hashIndexMask;
// The largest power of two of entries that fits half of the megabytes.
uint64_t HashEntriesFor(int megabytes);
// Gives both tables the size of the megabytes, allocated anew and empty
// (nothing when they have that size already), with the same request for
// 2 MB pages. When the memory cannot be had the tables keep their size and
// contents: false.
bool ResizeHash(int megabytes);
// The megabytes the tables were last sized for.
int HashMegabytes();
// Empties both tables (at the start of every search; fresh tables are
// empty already).
void ClearHash();

// zobristKey[colour][kind][square]; the rows of kinds 0 and 7 stay zero.
extern uint64_t zobristKey[2][8][64];

// The keys of the castling rights of a Chess960 game, one for each rook a
// right may castle with: castlingRookKey.key[colour][file of the rook on its
// back rank]. The standard game's keys hold no castling rights, so these
// come from a generator of their own: rand15's sequence, and with it every
// key of the standard game and of the learn file, stays as it was.
struct CastlingRookKeys {
    uint64_t key[2][8];
};

constexpr CastlingRookKeys MakeCastlingRookKeys() {
    CastlingRookKeys keys{};
    uint64_t state = 0x43617374u;  // any fixed seed gives fixed keys
    for (int colour = 0; colour < 2; colour++)
        for (int file = 0; file < 8; file++) {
            // A 64-bit counter scrambled by multiply-xorshift rounds.
            state += 0x9E3779B97F4A7C15ull;
            uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            keys.key[colour][file] = z ^ (z >> 31);
        }
    return keys;
}

inline constexpr CastlingRookKeys castlingRookKey = MakeCastlingRookKeys();

// hashTable[side] is used while that side is to move.
extern HashEntry* hashTable[2];
// "hashfull" is read from this many entries at the start of each table
// (the keys spread the entries evenly): 500 of the two make the permille.
constexpr int HASHFULL_SAMPLE_ENTRIES = 500;

inline HashEntry& HashEntryOf(int side, uint64_t key) {
    return hashTable[side][uint32_t(key) & hashIndexMask];
}

// The fold of an entry's data: the fields of two different stores give a
// different word (but for a chance of one in 2^32).
constexpr uint32_t HashDataFold(int value, int bound, int depth, MoveWord move) {
    return (uint32_t(value) * 0x9E3779B1u) ^ (uint32_t(bound) * 0x85EBCA77u) ^
           (uint32_t(depth) * 0xC2B2AE3Du) ^ (move * 0x27D4EB2Fu);
}

template <typename T>
inline T LoadRelaxed(const T& word) {
    return __atomic_load_n(&word, __ATOMIC_RELAXED);
}
template <typename T>
inline void StoreRelaxed(T& word, T value) {
    __atomic_store_n(&word, value, __ATOMIC_RELAXED);
}

inline HashProbe ReadHashEntry(const HashEntry& e, uint64_t key) {
    HashProbe p;
    uint32_t keyLow = LoadRelaxed(e.keyLow);
    uint32_t keyCheck = LoadRelaxed(e.keyCheck);
    p.value = LoadRelaxed(e.value);
    p.bound = LoadRelaxed(e.bound);
    p.depth = LoadRelaxed(e.depth);
    p.move = LoadRelaxed(e.move);
    p.found = keyLow == uint32_t(key) &&
              (keyCheck ^ HashDataFold(p.value, p.bound, p.depth, p.move)) == uint32_t(key >> 32);
    return p;
}

inline void WriteHashEntry(HashEntry& e, uint64_t key, int value, int bound, int depth, MoveWord move) {
    StoreRelaxed(e.keyLow, uint32_t(key));
    StoreRelaxed(e.keyCheck, uint32_t(key >> 32) ^ HashDataFold(value, bound, depth, move));
    StoreRelaxed(e.value, value);
    StoreRelaxed(e.bound, bound);
    StoreRelaxed(e.depth, depth);
    StoreRelaxed(e.move, move);
}

void HashInit();
// One more table of that many entries, with the same request for 2 MB
// pages (the root driver's second set, for the lines after the best one);
// nullptr when it fails. Its contents are undefined: clear it before use.
HashEntry* AllocateHashTable(uint64_t entries);
void FreeHashTable(HashEntry* table, uint64_t entries);

// Linear congruential generator, the same sequence in every run: the keys
// stored in the learn file depend on it.
extern uint32_t rand15State;
int rand15();
void srand15(uint32_t seed);
uint64_t Rand64();
