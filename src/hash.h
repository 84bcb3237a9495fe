// Zobrist keys, the two search hash tables and the engine's own random
// generator.
#pragma once

#include <cstdint>

#include "genmov.h"

constexpr int BOUND_EMPTY = 0;
constexpr int BOUND_UPPER = 1;
constexpr int BOUND_LOWER = 2;
constexpr int BOUND_EXACT = 3;

struct HashEntry {
    uint32_t keyLow;
    uint32_t keyHigh;
    int value;
    int bound;
    int depth;
    MoveWord move;
};

constexpr int HASH_ENTRIES = 1 << 19;
constexpr int HASH_INDEX_MASK = HASH_ENTRIES - 1;
constexpr int HASH_TABLE_BYTES = 12582912;
static_assert(HASH_ENTRIES * sizeof(HashEntry) <= HASH_TABLE_BYTES);

// zobristKey[colour][kind][square]; the rows of kinds 0 and 7 stay zero.
extern uint64_t zobristKey[2][8][64];
// hashTable[side] is used while that side is to move.
extern HashEntry* hashTable[2];

void HashInit();
// One more table of the size of each of hashTable's (the root driver's
// second set, for the lines after the best one); nullptr when it fails.
HashEntry* AllocateHashTable();

// Linear congruential generator, the same sequence in every run: the keys
// stored in the learn file depend on it.
extern uint32_t rand15State;
int rand15();
void srand15(uint32_t seed);
uint64_t Rand64();
