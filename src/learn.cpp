#include "learn.h"

LearnNode* LearnTable[LEARN_BUCKETS];

int LoadLearnTable(const char*) { return 0; }
int SaveLearnTable(const char*) { return 0; }
int ReadLibFile(const char*) { return 0; }
int LearnLook(int, int, int, int*, LearnNode*) { return 0; }
MoveWord MoveFromLib(int, int) { return 0; }
void SaveSearchResult(int, int) {}
void TryLearn() {}
