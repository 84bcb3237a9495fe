// The learn table, its file, the book reader, book moves and learning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "genmov.h"

// The longest text key: 64 squares and 7 slashes, then " w QKqk e3".
constexpr int MAX_EPD_LENGTH = 81;
// A learn-file record: 40 bytes of fields, the text key with its terminator
// and 7 spare bytes, so 48 + the length of the key.
constexpr int LEARN_RECORD_FIXED = 48;
constexpr int LEARN_RECORD_MAX = LEARN_RECORD_FIXED + MAX_EPD_LENGTH;
constexpr int LEARN_BUCKETS = 65536;
constexpr int EPD_BUFFER_SIZE = 256;

// One known position. The bytes from offset 0 up to `size` are exactly the
// learn file's record (little-endian); the chain link follows them, since a
// pointer does not fit the record's 4-byte link word. The link word, the
// reserved word and the bytes after the key's terminator are kept zero, so
// that a record is written out as it stands.
struct LearnNode {
    int32_t value;        // last root search of this position, side to move's view
    int32_t weight;       // book-choice weight
    int32_t toMove;       // WHITE or BLACK
    int32_t depth;        // depth of the search that gave value
    int32_t size;         // bytes of the record: 48 + length of epd
    int32_t fromBook;     // 1 for a book position, 0 for a searched one
    uint32_t nextInFile;  // the record's link word, always written as 0
    uint32_t reserved;
    uint32_t keyLow;
    uint32_t keyHigh;
    char epd[LEARN_RECORD_MAX - 40];  // text key, terminator, spare bytes
    LearnNode* next;                  // next node of the same chain
    // What this run has not yet written: the weight the learn file had at
    // the last read or write (the difference is this run's own), and
    // whether value and depth come from a search of this run.
    int32_t fileWeight;
    int32_t searchedHere;
    uint32_t mergePass;  // the last write that met this node in the file
};
static_assert(offsetof(LearnNode, size) == 16 && offsetof(LearnNode, nextInFile) == 24 &&
              offsetof(LearnNode, keyLow) == 32 && offsetof(LearnNode, epd) == 40);
static_assert(offsetof(LearnNode, next) >= size_t(LEARN_RECORD_MAX));

// Bucket heads by hashKey & 0xFFFF; new nodes go to the head of a chain.
extern LearnNode* LearnTable[LEARN_BUCKETS];

void MakeEpd(char* buffer);
LearnNode* NewLNode(const char* epd);
LearnNode* SearchNode(int side, uint32_t keyLow, uint32_t keyHigh);
// The node of the current position: the same 64-bit key, side to move and
// text key. Null when the table has none.
LearnNode* FindLearnNode();
void InsertNodeLearn();
// What the table knows of the current position for a search at that ply
// and depth; a mate value, counted from the node's own position, is given
// back counted from the root.
int LearnLook(int depth, int ply, int alpha, int beta, int* result, LearnNode* first);

// Reads the next record of a learn file into node. Returns 1 for a sound
// record, 0 at a clean end of the file, -1 for a damaged one; problem then
// says what is wrong with it.
int ReadLearnRecord(std::FILE* file, LearnNode* node, const char** problem);
int LoadLearnTable(const char* path);
// Brings the learn file up to date: under an exclusive lock on path.lock,
// reads what the file holds now (other copies of the engine may have
// written it since), puts this run's own changes on top (a value and depth
// searched at least as deep as the file's, the weight changes as
// differences, the new nodes), takes the result into the table and writes
// it beside the file, renamed over it once it is on disk. Returns 0, with
// errno set and the old file whole, when it cannot be written; the changes
// are then still pending.
int SaveLearnTable(const char* path);
// Whether the table holds changes the learn file does not have yet.
bool LearnChangesPending();
// Empties the table and gives back its memory (for tests and tools).
void ClearLearnTable();

// The book reader's tokenizer.
struct TokenState {
    unsigned char isSeparator[256];
    char* next;  // where the next word is looked for; null after the last word
};
void InitToken(TokenState* state, char* buffer, const char* separators);
char* GetToken(TokenState* state);
int GetStr(char* buffer, int size, std::FILE* file);
// Returns 1 when the book was read, 0 when it could not be opened.
int ReadLibFile(const char* path);

constexpr int MAX_BOOK_CANDIDATES = 512;
int ListLibMoves(int first, int last, LearnNode** nodes, MoveWord* moves, int* count);
MoveWord MoveFromLib(int first, int last);
void SaveSearchResult(int value, int depth);
void IncLearnPV(LearnNode* const* trace, int side, int delta);
void TryLearn();
