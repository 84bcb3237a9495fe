#include "learn.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "hash.h"
#include "search.h"
#include "utils.h"

// The learn file is written from memory as it stands.
static_assert(std::endian::native == std::endian::little);

LearnNode* LearnTable[LEARN_BUCKETS];

namespace {

// Changes to the table since the learn file was last read or written.
int pendingChanges = 0;

// Every block handed out for nodes, so that a test or a tool can empty the
// table again; the engine itself never gives learn memory back.
std::vector<void*> learnMemory;

void* LearnAlloc(size_t count, size_t size) {
    void* block = std::calloc(count, size);
    if (block) learnMemory.push_back(block);
    return block;
}

void Link(LearnNode* node) {
    LearnNode*& head = LearnTable[node->keyLow & 0xFFFF];
    node->next = head;
    head = node;
}

// The current position as the learn table knows it. The text key is built
// only once a node's 64-bit key and side match, since that is rare.
struct CurrentKey {
    uint32_t keyLow;
    uint32_t keyHigh;
    int side;
    bool built;
    char epd[EPD_BUFFER_SIZE];
};

void KeyOfPosition(CurrentKey& key) {
    key.keyLow = uint32_t(pos.hashKey);
    key.keyHigh = uint32_t(pos.hashKey >> 32);
    key.side = pos.side;
    key.built = false;
}

const char* EpdOf(CurrentKey& key) {
    if (!key.built) MakeEpd(key.epd);
    key.built = true;
    return key.epd;
}

bool SamePosition(const LearnNode* node, CurrentKey& key) {
    return node->keyLow == key.keyLow && node->keyHigh == key.keyHigh && node->toMove == key.side &&
           std::strcmp(node->epd, EpdOf(key)) == 0;
}

LearnNode* FirstMatch(LearnNode* node, CurrentKey& key) {
    for (; node; node = node->next)
        if (SamePosition(node, key)) return node;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Position text keys.

namespace {

char* WritePlacement(char* out) {
    for (int row = 0; row < 8; row++) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            int sq = row * 8 + file;
            if (pos.board[sq] == EMPTY) {
                empty++;
                continue;
            }
            if (empty) *out++ = char('0' + empty);
            empty = 0;
            *out++ = pieceLetter[pos.color[sq] & 1][pos.board[sq] & 7];
        }
        if (empty) *out++ = char('0' + empty);
        if (row < 7) *out++ = '/';
    }
    return out;
}

// A castling letter counts only while the right is held and king and rook
// still stand at home; written in the order of the rights: Q, K, q, k, as
// X-FEN writes them (a Chess960 rook with another beyond it by its file).
char* WriteCastling(char* out) {
    char* start = out;
    for (const CastlingRule& rule : pos.castling)
        if ((pos.castleRights & rule.right) && CastlingPiecesAtHome(rule)) *out++ = CastlingLetter(rule);
    if (out == start) *out++ = '-';
    return out;
}

// After a pawn move, the square one step behind its origin as the pawn's
// own side sees it (e1 after e2e4); promotions carry the new kind and do
// not count. Ply index 0 has no move before it: gameMoves[0] is the length
// of the game record.
char* WritePawnField(char* out) {
    int ply = PlyIndex();
    MoveWord last = ply > 0 ? pos.gameMoves[ply] : 0;
    if (last == 0 || MoveKind(last) != PAWN) {
        *out++ = '-';
        return out;
    }
    int square = MoveFrom(last) + pawnDir[pos.side];
    if (square < 0 || square > 63) {
        *out++ = '-';
        return out;
    }
    *out++ = squareName[square][0];
    *out++ = squareName[square][1];
    return out;
}

}  // namespace

void MakeEpd(char* buffer) {
    char* out = WritePlacement(buffer);
    *out++ = ' ';
    *out++ = pos.side == WHITE ? 'w' : 'b';
    *out++ = ' ';
    out = WriteCastling(out);
    *out++ = ' ';
    out = WritePawnField(out);
    while (out > buffer && (out[-1] == '-' || out[-1] == ' ')) out--;
    *out = 0;
}

// ---------------------------------------------------------------------------
// Nodes and lookups.

LearnNode* NewLNode(const char* epd) {
    size_t length = std::strlen(epd);
    if (length > size_t(MAX_EPD_LENGTH)) return nullptr;
    LearnNode* node = static_cast<LearnNode*>(LearnAlloc(1, sizeof(LearnNode)));
    if (!node) return nullptr;
    node->value = 0;
    node->weight = 16;
    node->toMove = pos.side;
    node->depth = 0;
    node->size = LEARN_RECORD_FIXED + int32_t(length);
    node->fromBook = 1;
    node->fileWeight = node->weight;
    node->keyLow = uint32_t(pos.hashKey);
    node->keyHigh = uint32_t(pos.hashKey >> 32);
    std::memcpy(node->epd, epd, length + 1);
    return node;
}

LearnNode* FindLearnNode() {
    CurrentKey key;
    KeyOfPosition(key);
    return FirstMatch(LearnTable[key.keyLow & 0xFFFF], key);
}

LearnNode* SearchNode(int side, uint32_t keyLow, uint32_t keyHigh) {
    for (LearnNode* node = LearnTable[keyLow & 0xFFFF]; node; node = node->next)
        if (node->keyLow == keyLow && node->keyHigh == keyHigh && node->toMove == side) return node;
    return nullptr;
}

void InsertNodeLearn() {
    CurrentKey key;
    KeyOfPosition(key);
    const LearnNode* found = SearchNode(key.side, key.keyLow, key.keyHigh);
    if (found && std::strcmp(found->epd, EpdOf(key)) == 0) return;
    LearnNode* node = NewLNode(EpdOf(key));
    if (!node) return;
    Link(node);
    pendingChanges++;
}

// A book position counts as roughly level: its value lies within this
// margin of 0.
constexpr int BOOK_VALUE_MARGIN = 16;

int LearnLook(int depth, int ply, int alpha, int beta, int* result, LearnNode* first) {
    CurrentKey key;
    KeyOfPosition(key);
    const LearnNode* node = FirstMatch(first, key);
    if (!node) return 0;
    if (depth <= node->depth) {
        *result = ScoreFromTable(node->value, ply);
        return 1;
    }
    if (!node->fromBook) return 0;
    if (alpha >= BOOK_VALUE_MARGIN) {
        *result = alpha;
        return 1;
    }
    if (beta <= -BOOK_VALUE_MARGIN) {
        *result = beta;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The learn file: the records one after another, no header.

int ReadLearnRecord(std::FILE* file, LearnNode* node, const char** problem) {
    char* bytes = reinterpret_cast<char*>(node);
    size_t got = std::fread(bytes, 1, LEARN_RECORD_FIXED, file);
    if (got == 0 && !std::ferror(file)) return 0;
    *problem = nullptr;
    if (got < size_t(LEARN_RECORD_FIXED))
        *problem = std::ferror(file) ? "read error" : "the file ends inside a record's fixed fields";
    else if (node->size <= LEARN_RECORD_FIXED)
        *problem = "record size of 48 bytes or less";
    else if (node->size > LEARN_RECORD_MAX)
        *problem = "record size beyond the longest text key";
    else if (std::fread(bytes + LEARN_RECORD_FIXED, 1, size_t(node->size - LEARN_RECORD_FIXED), file) <
             size_t(node->size - LEARN_RECORD_FIXED))
        *problem = "record size runs past the end of the file";
    else if (!std::memchr(node->epd, 0, size_t(node->size - 40)))
        *problem = "text key without its terminator inside the record";
    else if (node->toMove != WHITE && node->toMove != BLACK)
        *problem = "side to move is neither white nor black";
    else if (node->fromBook != 0 && node->fromBook != 1)
        *problem = "book flag is neither 0 nor 1";
    if (*problem) return -1;
    // The link word, the reserved word and the spare bytes mean nothing in
    // the file; keep them zero so the record is written back clean.
    node->nextInFile = 0;
    node->reserved = 0;
    size_t length = std::strlen(node->epd);
    std::memset(node->epd + length, 0, sizeof node->epd - length);
    node->next = nullptr;
    node->fileWeight = node->weight;
    node->searchedHere = 0;
    node->mergePass = 0;
    return 1;
}

int LoadLearnTable(const char* path) {
    // Only a regular file has a length to size the block by.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return 0;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return 0;
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return 0;
    }
    // Every record is longer than its 48 fixed bytes, which bounds the count.
    size_t capacity = size_t(length) / (LEARN_RECORD_FIXED + 1);
    LearnNode* block = nullptr;
    if (capacity > SIZE_MAX / sizeof(LearnNode)) {
        std::fclose(file);
        return 0;
    }
    if (capacity > 0) {
        block = static_cast<LearnNode*>(LearnAlloc(capacity, sizeof(LearnNode)));
        if (!block) {
            std::fclose(file);
            return 0;
        }
    }
    const char* problem;
    int status = 1;
    for (size_t used = 0; used < capacity && status == 1; used++) {
        status = ReadLearnRecord(file, &block[used], &problem);
        if (status == 1) Link(&block[used]);
    }
    // A file that grew while it was read is not trusted beyond its length.
    if (status == 1) {
        LearnNode extra;
        status = ReadLearnRecord(file, &extra, &problem) == 0 ? 0 : -1;
    }
    std::fclose(file);
    return status == 0 ? 1 : 0;
}

void ClearLearnTable() {
    std::fill(std::begin(LearnTable), std::end(LearnTable), nullptr);
    pendingChanges = 0;
    for (void* block : learnMemory) std::free(block);
    learnMemory.clear();
}

// ---------------------------------------------------------------------------
// The book text reader.

void InitToken(TokenState* state, char* buffer, const char* separators) {
    std::memset(state->isSeparator, 0, sizeof state->isSeparator);
    for (const char* c = separators; *c; c++) state->isSeparator[static_cast<unsigned char>(*c)] = 1;
    state->next = buffer;
}

char* GetToken(TokenState* state) {
    char* p = state->next;
    if (!p) return nullptr;
    while (*p && state->isSeparator[static_cast<unsigned char>(*p)]) p++;
    if (!*p) {
        state->next = nullptr;
        return nullptr;
    }
    char* word = p;
    while (*p && !state->isSeparator[static_cast<unsigned char>(*p)]) p++;
    if (*p) {
        *p = 0;
        state->next = p + 1;
    } else {
        state->next = nullptr;
    }
    return word;
}

// A carriage return before the line feed belongs to the line end, so that
// a book saved with CR LF line ends reads like any other.
int GetStr(char* buffer, int size, std::FILE* file) {
    while (std::fgets(buffer, size, file)) {
        size_t length = std::strlen(buffer);
        if (length >= 2 && buffer[length - 2] == '\r' && buffer[length - 1] == '\n') {
            buffer[length - 2] = '\n';
            buffer[length - 1] = 0;
        }
        const char* p = buffer + std::strspn(buffer, " ");
        if (*p && *p != '\n' && *p != '#') return 1;
    }
    return 0;
}

namespace {

constexpr const char* BOOK_SEPARATORS = " !?#,;\n";
constexpr int BOOK_LINE_BUFFER = 65536;
constexpr int BOOK_LINE_READ = 65534;

// Plays one book line from the start position; every position reached
// gets its node. A word that is no legal move ends the line.
void ReadBookLine(TokenState* tokens, int lineNumber) {
    while (char* word = GetToken(tokens)) {
        MoveWord move;
        if (!StrToMove(word, &move) || !InsertMoveInGame(move)) {
            std::printf("#error: line %d, lexem %s\n", lineNumber, word);
            return;
        }
        InsertNodeLearn();
    }
}

}  // namespace

int ReadLibFile(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) return 0;
    static Position entry, start;
    static char line[BOOK_LINE_BUFFER];
    TokenState fresh, tokens;
    CopyPosition(entry, pos);
    int entrySearchPly = searchPly;
    InitToken(&fresh, line, BOOK_SEPARATORS);
    InitNewGame();
    CopyPosition(start, pos);
    int lineNumber = 0;
    while (GetStr(line, BOOK_LINE_READ, file)) {
        lineNumber++;
        tokens = fresh;
        CopyPosition(pos, start);
        ReadBookLine(&tokens, lineNumber);
    }
    std::fclose(file);
    CopyPosition(pos, entry);
    searchPly = entrySearchPly;
    return 1;
}

// ---------------------------------------------------------------------------
// Book moves.

int ListLibMoves(int first, int last, LearnNode** nodes, MoveWord* moves, int* count) {
    *count = 0;
    if (first > last) return 0;
    for (int i = first; i <= last; i++) {
        MoveWord move = moveStack[i];
        MakeMove(move);
        CurrentKey key;
        KeyOfPosition(key);
        for (LearnNode* node = LearnTable[key.keyLow & 0xFFFF]; node; node = node->next) {
            if (*count < MAX_BOOK_CANDIDATES && SamePosition(node, key)) {
                nodes[*count] = node;
                moves[*count] = move;
                ++*count;
            }
        }
        UnMakeMove(move);
    }
    return *count > 0;
}

// Each book successor draws from a range of 16 values widened by how far its
// weight lies above the lowest one present; the highest draw wins and a tie
// keeps the earlier root move. Searched successors are never chosen.
// The book holds standard openings only: a Chess960 game never asks it.
MoveWord MoveFromLib(int first, int last) {
    if (chess960) return 0;
    LearnNode* nodes[MAX_BOOK_CANDIDATES];
    MoveWord moves[MAX_BOOK_CANDIDATES];
    int count;
    if (!ListLibMoves(first, last, nodes, moves, &count)) return 0;
    bool anyBook = false;
    int64_t minWeight = 0;
    for (int i = 0; i < count; i++) {
        if (!nodes[i]->fromBook) continue;
        minWeight = anyBook ? std::min<int64_t>(minWeight, nodes[i]->weight) : nodes[i]->weight;
        anyBook = true;
    }
    if (!anyBook) return 0;
    int64_t best = -1;
    MoveWord chosen = 0;
    for (int i = 0; i < count; i++) {
        if (!nodes[i]->fromBook) continue;
        uint64_t range = uint64_t(nodes[i]->weight - minWeight + 16);
        int64_t draw = int64_t(Rand64() % range);
        if (draw > best) {
            best = draw;
            chosen = moves[i];
        }
    }
    return chosen;
}

// ---------------------------------------------------------------------------
// Learning from searches.

void SaveSearchResult(int value, int depth) {
    CurrentKey key;
    KeyOfPosition(key);
    LearnNode* node = FirstMatch(LearnTable[key.keyLow & 0xFFFF], key);
    if (!node) {
        node = NewLNode(EpdOf(key));
        if (!node) return;
        Link(node);
        node->weight = node->fileWeight = 0;
        node->fromBook = 0;
    }
    // A book node stays a book node with its weight.
    node->depth = depth;
    node->value = value;
    node->searchedHere = 1;
    pendingChanges++;
}

namespace {

// The searches' verdict must rise over this many consecutive positions of
// one side before a game teaches the book anything.
constexpr int RISING_POSITIONS = 6;
// Largest fall of the value between two consecutive own positions that
// still counts as rising, plus one.
constexpr int ALLOWED_DROP = 24;

// Entry i: the node of the position after the game move at ply index i,
// found by key and side to move alone.
void BuildTrace(LearnNode** trace) {
    int expected = pos.side;
    for (int i = pos.gamePly - 1; i >= 0; i--, expected ^= 1) {
        uint64_t key = pos.hashHistory[i];
        trace[i] = SearchNode(expected, uint32_t(key), uint32_t(key >> 32));
    }
}

// Goes back from entry n over the positions of one side: each must have
// been searched deeper than 2 plies and valued above the same side's
// position three moves earlier, and the value must not fall by 24 or more
// from one of them to the next.
bool RisingValues(LearnNode* const* trace, int n, int side) {
    int64_t later = 0;
    for (int k = 0; n >= 0; n -= 2) {
        const LearnNode* entry = trace[n];
        if (!entry || entry->toMove != side || entry->depth <= 2 || n < 6) return false;
        const LearnNode* before = trace[n - 6];
        if (!before || before->depth < 2 || entry->value <= before->value) return false;
        if (k > 0 && later <= int64_t(entry->value) - ALLOWED_DROP) return false;
        later = entry->value;
        if (++k == RISING_POSITIONS) return true;
    }
    return false;
}

int32_t AddWeight(int32_t weight, int delta) {
    return int32_t(std::clamp<int64_t>(int64_t(weight) + delta, INT32_MIN, INT32_MAX));
}

}  // namespace

// All or nothing: a gap in the side's positions leaves every weight as it is.
void IncLearnPV(LearnNode* const* trace, int side, int delta) {
    int start = side == pos.side ? pos.gamePly - 1 : pos.gamePly - 2;
    for (int i = start; i >= 0; i -= 2)
        if (!trace[i] || trace[i]->toMove != side) return;
    for (int i = start; i >= 0; i -= 2) trace[i]->weight = AddWeight(trace[i]->weight, delta);
    pendingChanges++;
}

// Once per game: a rise for the engine's side strengthens, a rise for the
// opponent weakens, the positions the engine went through.
// A Chess960 game leaves every weight as it is: they choose among
// standard openings.
void TryLearn() {
    if (pos.learnDone || chess960) return;
    static LearnNode* trace[MAX_GAME_MOVES];
    BuildTrace(trace);
    int side = pos.side;
    if (RisingValues(trace, pos.gamePly - 1, side)) {
        IncLearnPV(trace, side, +1);
        pos.learnDone = 1;
    } else if (RisingValues(trace, pos.gamePly - 2, side ^ 1)) {
        IncLearnPV(trace, side, -1);
        pos.learnDone = 1;
    }
}

// ---------------------------------------------------------------------------
// Keeping the learn file: several copies of the engine may share it.

namespace {

bool SameRecordKey(const LearnNode* a, const LearnNode* b) {
    return a->keyLow == b->keyLow && a->keyHigh == b->keyHigh && a->toMove == b->toMove &&
           std::strcmp(a->epd, b->epd) == 0;
}

// The node of the table for a record of the file that this pass has not
// matched yet (a file may hold one position twice).
LearnNode* UnmatchedNode(const LearnNode& record, uint32_t pass) {
    for (LearnNode* node = LearnTable[record.keyLow & 0xFFFF]; node; node = node->next)
        if (node->mergePass != pass && SameRecordKey(node, &record)) return node;
    return nullptr;
}

// The file's node with this run's changes on top. The weight keeps this
// run's difference to what the file had, and the difference is kept until
// a write succeeds.
void MergeRecord(LearnNode* own, const LearnNode& file) {
    own->weight = AddWeight(file.weight, int(int64_t(own->weight) - own->fileWeight));
    own->fileWeight = file.weight;
    own->fromBook |= file.fromBook;
    if (!own->searchedHere || own->depth < file.depth) {
        own->value = file.value;
        own->depth = file.depth;
        own->searchedHere = 0;
    }
}

// Takes what the file holds now into the table, up to its first damaged
// record: nodes of other runs are added, the others merged.
void MergeFile(const char* path, uint32_t pass) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return;
    LearnNode record;
    const char* problem;
    while (ReadLearnRecord(file, &record, &problem) == 1) {
        if (LearnNode* own = UnmatchedNode(record, pass)) {
            MergeRecord(own, record);
            own->mergePass = pass;
            continue;
        }
        LearnNode* node = static_cast<LearnNode*>(LearnAlloc(1, sizeof(LearnNode)));
        if (!node) break;
        *node = record;
        node->mergePass = pass;
        Link(node);
    }
    std::fclose(file);
}

// Stops at the first failure, errno telling why. A write refused while
// the stream empties its buffer may leave fwrite's count whole: the error
// flag tells.
bool WriteTable(std::FILE* file) {
    for (int bucket = 0; bucket < LEARN_BUCKETS; bucket++)
        for (const LearnNode* node = LearnTable[bucket]; node; node = node->next)
            if (std::fwrite(node, 1, size_t(node->size), file) != size_t(node->size) ||
                std::ferror(file))
                return false;
    return std::fflush(file) == 0 && !std::ferror(file) && fsync(fileno(file)) == 0;
}

// The file's directory entry is on disk once its directory is.
void SyncDirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

void MarkAllWritten() {
    for (LearnNode* head : LearnTable)
        for (LearnNode* node = head; node; node = node->next) {
            node->fileWeight = node->weight;
            node->searchedHere = 0;
        }
    pendingChanges = 0;
}

// The lock every copy takes around its read and write of the file; in a
// directory without write access a lock file that exists still serves,
// and without one the write goes ahead unguarded (and fails there anyway).
int LockLearnFile(const std::string& path) {
    std::string lockPath = path + ".lock";
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
    return fd;
}

}  // namespace

int SaveLearnTable(const char* path) {
    static uint32_t pass = 0;
    int lock = LockLearnFile(path);
    MergeFile(path, ++pass);
    std::string temporary = std::string(path) + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    bool ok = file && WriteTable(file);
    int error = errno;
    if (file && std::fclose(file) != 0 && ok) ok = false, error = errno;
    if (ok && std::rename(temporary.c_str(), path) != 0) ok = false, error = errno;
    if (ok) {
        SyncDirectoryOf(path);
        MarkAllWritten();
    } else if (file) {
        std::remove(temporary.c_str());
    }
    if (lock >= 0) close(lock);
    errno = error;
    return ok ? 1 : 0;
}

bool LearnChangesPending() { return pendingChanges > 0; }
