// The learn table, its file, the book reader, book moves and learning.
#pragma once

#include "genmov.h"

struct LearnNode;

// Bucket heads by the low 16 bits of hashKey.
constexpr int LEARN_BUCKETS = 65536;
extern LearnNode* LearnTable[LEARN_BUCKETS];

int LoadLearnTable(const char* path);
int SaveLearnTable(const char* path);
int ReadLibFile(const char* path);

int LearnLook(int depth, int alpha, int beta, int* result, LearnNode* first);
MoveWord MoveFromLib(int first, int last);
void SaveSearchResult(int value, int depth);
void TryLearn();
