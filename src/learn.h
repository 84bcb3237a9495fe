// The learn table, its file, the book reader, book moves and learning.
#pragma once

#include "genmov.h"

struct LearnNode;

int LoadLearnTable(const char* path);
int SaveLearnTable(const char* path);
int ReadLibFile(const char* path);

int LearnLook(int depth, int alpha, int beta, int* result, LearnNode* first);
MoveWord MoveFromLib(int first, int last);
void SaveSearchResult(int value, int depth);
void TryLearn();
