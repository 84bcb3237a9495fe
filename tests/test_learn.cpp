// The learn table: position keys, lookups, the learn file, the book reader,
// book moves and the learning updates.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"
#include "genmov.h"
#include "hash.h"
#include "learn.h"
#include "test_support.h"
#include "utils.h"

namespace {

// Every case starts from an empty table and the start position.
class Learn : public testing::Test {
protected:
    void SetUp() override {
        ClearLearnTable();
        InitNewGame();
    }
    void TearDown() override {
        chess960 = false;
        ClearLearnTable();
        InitNewGame();
    }
};

// Each move is parsed against the position the previous one left, and goes in through
// InsertMoveInGame so that the game history grows with it. An ASSERT here leaves only this helper:
// after an illegal move the caller runs on with the moves played so far. An empty string plays
// nothing.
void Play(const std::string& moves) {
    std::istringstream words(moves);
    std::string word;
    while (words >> word) {
        MoveWord m = 0;
        ASSERT_TRUE(StrToMove(word.c_str(), &m)) << word;
        ASSERT_TRUE(InsertMoveInGame(m)) << word;
    }
}

std::string Epd() {
    char buffer[EPD_BUFFER_SIZE];
    MakeEpd(buffer);
    return buffer;
}

// The low 16 bits of the key choose the chain. The head may be null, and it may belong to another
// position that shares those bits, so it is a starting point for a search and not the node of the
// position.
LearnNode* Head() { return LearnTable[pos.hashKey & 0xFFFF]; }

int CountNodes() {
    int count = 0;
    for (LearnNode* head : LearnTable)
        for (LearnNode* n = head; n; n = n->next) count++;
    return count;
}

// Reads a book text and returns what the reader printed.
std::string ReadBook(const std::string& text) {
    TempDir dir;
    WriteFileBytes(dir.File("book.bk"), text);
    testing::internal::CaptureStdout();
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT; going on
    // after a failure also makes sure the capture is ended on the next line.
    EXPECT_EQ(ReadLibFile(dir.File("book.bk").c_str()), 1);
    return testing::internal::GetCapturedStdout();
}

// One learn-file record as the layout gives it.
std::string Record(int value, int weight, int toMove, int depth, int fromBook, uint64_t key,
                   const std::string& epd) {
    // Words are written lowest byte first, whatever the host's order: 0x12345678 becomes 78 56 34
    // 12.
    auto word = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; i++) out.push_back(char((v >> (8 * i)) & 0xFF));
    };
    std::string r;
    word(r, uint32_t(value));
    word(r, uint32_t(weight));
    word(r, uint32_t(toMove));
    word(r, uint32_t(depth));
    // The size counts the whole record: ten words make 40 bytes, then the text, then eight zero
    // bytes, the first of which ends the text. A text of 55 characters gives 48 + 55 = 103.
    word(r, uint32_t(48 + epd.size()));
    word(r, uint32_t(fromBook));
    // These two are the link word at offset 24 and the reserved word at offset 28. The size stands
    // at 16, the book flag at 20, the key at 32 and the text at 40; tests below patch records by
    // these offsets.
    word(r, 0);
    word(r, 0);
    word(r, uint32_t(key));
    word(r, uint32_t(key >> 32));
    r += epd;
    r.append(8, '\0');
    return r;
}

// Overwrites four bytes in the host's byte order, which on x86 is the order Record uses. The
// offset must leave four bytes inside the string, since nothing checks it.
void WriteInt(std::string& bytes, size_t offset, int32_t v) { std::memcpy(&bytes[offset], &v, 4); }

}  // namespace

// ---------------------------------------------------------------------------
// Position text keys.

TEST_F(Learn, TextKeys) {
    // A null fen stands for the normal start through InitNewGame; otherwise the position is set up
    // first and the moves are played from there.
    struct Case {
        const char* fen;
        const char* moves;
        const char* key;
    };
    // The castling letters come in the order Q, K, q, k. The last field appears only when the last
    // move was a pawn's, and names the square directly behind the one it left: e2e4 gives e1, d7d5
    // gives d8, and black's capture e4d3 gives e5.
    const Case cases[] = {
        {nullptr, "", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w QKqk"},
        {nullptr, "e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b QKqk e1"},
        {nullptr, "e2e4 e7e5", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w QKqk e8"},
        // Every pawn move gives the square, a single step too.
        {nullptr, "e2e3", "rnbqkbnr/pppppppp/8/8/8/4P3/PPPP1PPP/RNBQKBNR b QKqk e1"},
        {nullptr, "g1f3", "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b QKqk"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kq -", "", "r3k2r/8/8/8/8/8/8/R3K2R w Kq"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1e2", "r3k2r/8/8/8/8/8/4K3/R6R b qk"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "h8h7", "r3k3/7r/8/8/8/8/8/R3K2R w QKq"},
        // No castling letters: the trailing "-" goes, a pawn square keeps it.
        {"4k3/8/8/8/8/8/8/4K1N1 w - -", "g1f3", "4k3/8/8/8/8/5N2/8/4K3 b"},
        {"4k3/8/8/8/8/8/4P3/4K3 w - -", "e2e4", "4k3/8/8/8/4P3/8/8/4K3 b - e1"},
        {"4k3/3p4/8/8/8/8/8/4K3 b - -", "d7d5", "4k3/8/8/3p4/8/8/8/4K3 w - d8"},
        // A promotion carries the new kind: no pawn move.
        {"k7/4P3/8/8/8/8/8/4K3 w - -", "e7e8q", "k3Q3/8/8/8/8/8/8/4K3 b"},
        // The en-passant square of a FEN is not the pawn field.
        {"rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b KQkq d3", "",
         "rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b QKqk"},
        {"rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b KQkq d3", "e4d3",
         "rnbqkbnr/pppp1ppp/8/8/8/3p4/PPP1PPPP/RNBQKBNR w QKqk e5"},
    };
    for (const Case& c : cases) {
        if (c.fen)
            SetPosition(c.fen);
        else
            InitNewGame();
        Play(c.moves);
        EXPECT_EQ(Epd(), c.key) << (c.fen ? c.fen : "start") << " + " << c.moves;
    }
    // A right without its king and rook at home gives no letter.
    SetPosition("4k3/8/8/8/8/8/8/4K2R w K -");
    // Adds the rights Q (1), q (4) and k (8) to a board with no rook on a1, a8 or h8. Only the K
    // that came with the FEN may show in the text.
    pos.castleRights |= 1 | 4 | 8;
    EXPECT_EQ(Epd(), "4k3/8/8/8/8/8/8/4K2R w K");
}

// A node belongs to the current position only when its key (both halves),
// its side to move and its text key agree.
TEST_F(Learn, TheNodeOfAPositionNeedsKeySideAndTextKey) {
    Play("e2e4 e7e5");
    InsertNodeLearn();
    LearnNode* node = FindLearnNode();
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->epd, Epd().c_str());
    struct Case {
        const char* what;
        void (*spoil)(LearnNode*);
    };
    // Each entry breaks one field and leaves the others matching. Bit 20 of the low word lies
    // above the 16 bits that choose the chain, so the node stays where a lookup for this position
    // searches. The text entry turns the final e8 into e7.
    const Case cases[] = {
        {"low key word, same chain", [](LearnNode* n) { n->keyLow ^= 1u << 20; }},
        {"high key word", [](LearnNode* n) { n->keyHigh ^= 1; }},
        {"side to move", [](LearnNode* n) { n->toMove ^= 1; }},
        {"text key", [](LearnNode* n) { n->epd[std::strlen(n->epd) - 1] = '7'; }},
    };
    for (const Case& c : cases) {
        // The copy holds the chain link as well, so writing it back restores the whole node.
        // Finding it again afterwards shows that the miss came from the spoiled field alone.
        LearnNode saved = *node;
        c.spoil(node);
        EXPECT_EQ(FindLearnNode(), nullptr) << c.what;
        *node = saved;
        EXPECT_EQ(FindLearnNode(), node) << c.what;
    }
}

TEST_F(Learn, BookNodeGoesToTheChainOfItsKey) {
    InsertNodeLearn();
    LearnNode* n = LearnTable[pos.hashKey & 0xFFFF];
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->epd, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w QKqk");
    EXPECT_EQ(n->size, 48 + int(std::strlen(n->epd)));
    EXPECT_EQ(n->weight, 16);
    EXPECT_EQ(n->fromBook, 1);
    EXPECT_EQ(n->toMove, WHITE);
    EXPECT_EQ(uint64_t(n->keyHigh) << 32 | n->keyLow, pos.hashKey);
    // A second insert for the same position must find the existing node and add nothing.
    InsertNodeLearn();  // known already
    EXPECT_EQ(CountNodes(), 1);
}

// ---------------------------------------------------------------------------
// Lookups from the search.

TEST_F(Learn, LearnLookOnBookAndSearchedNodes) {
    InsertNodeLearn();  // the start position from the book: depth 0, value 0
    struct Case {
        int depth, alpha, beta, found, result;
    };
    const Case bookCases[] = {
        {3, 16, 100, 1, 16},  {3, 40, 100, 1, 40}, {3, -100, -16, 1, -16}, {3, -100, -40, 1, -40},
        {3, -100, 100, 0, 0}, {3, 15, 100, 0, 0},  {3, -100, -15, 0, 0},   {0, -100, 100, 1, 0},
    };
    for (const Case& c : bookCases) {
        int result = 12345;
        EXPECT_EQ(LearnLook(c.depth, 5, c.alpha, c.beta, &result, Head()), c.found)
            << c.depth << " " << c.alpha << " " << c.beta;
        if (c.found) {
            EXPECT_EQ(result, c.result);
        }
    }

    Play("e2e4 e7e5");
    SaveSearchResult(123, 6);
    const Case searchedCases[] = {
        {6, -100, 100, 1, 123}, {1, -100, 100, 1, 123}, {7, -100, 100, 0, 0},
        {7, 50, 100, 0, 0},     {7, -100, -50, 0, 0},
    };
    for (const Case& c : searchedCases) {
        int result = 12345;
        EXPECT_EQ(LearnLook(c.depth, 5, c.alpha, c.beta, &result, Head()), c.found) << c.depth;
        if (c.found) {
            EXPECT_EQ(result, c.result);
        }
    }
    EXPECT_EQ(LearnLook(1, 5, -100, 100, nullptr, nullptr), 0);

    // The same board, side and key without castling rights is another
    // position: its lookups pass over the node above.
    Play("e1e2 e8e7 e2e1 e7e8");
    int result = 0;
    EXPECT_EQ(LearnLook(1, 5, -100, 100, &result, Head()), 0);
    SaveSearchResult(-7, 4);
    EXPECT_EQ(LearnLook(1, 5, -100, 100, &result, Head()), 1);
    EXPECT_EQ(result, -7);

    // A mate is kept counted from the node's own position and read back
    // counted from the root of the search that meets it.
    const int mates[][3] = {{999996, 5, 999991}, {999996, 8, 999988}, {-999995, 6, -999989}};
    for (const auto& m : mates) {
        SaveSearchResult(m[0], 4);
        EXPECT_EQ(LearnLook(1, m[1], -100, 100, &result, Head()), 1);
        EXPECT_EQ(result, m[2]) << m[0] << " at ply " << m[1];
    }
}

// ---------------------------------------------------------------------------
// The learn file.

namespace {

// A copy of a node's contents without its link, so it outlives ClearLearnTable and can be compared
// after a reload, when the nodes are other objects at other addresses.
struct NodeImage {
    std::string epd;
    int value, weight, toMove, depth, size, fromBook;
    uint32_t keyLow, keyHigh;
    bool operator==(const NodeImage&) const = default;
};

// Copies each chain from head to tail. Buckets without nodes get no entry, so the size of the map
// is the number of chains in use.
std::map<int, std::vector<NodeImage>> Chains() {
    std::map<int, std::vector<NodeImage>> chains;
    for (int b = 0; b < LEARN_BUCKETS; b++)
        for (LearnNode* n = LearnTable[b]; n; n = n->next)
            chains[b].push_back({n->epd, n->value, n->weight, n->toMove, n->depth, n->size, n->fromBook,
                                 n->keyLow, n->keyHigh});
    return chains;
}

// A table with book and searched nodes, one chain holding two positions
// that share key and side.
void FillTable() {
    // Expects the start position, which SetUp provides. This result is saved before the book is
    // read, so the book later meets a position that already has a node.
    Play("e2e4 e7e5 g1f3");
    SaveSearchResult(35, 5);
    InitNewGame();
    std::string book = "e2e4 e7e5 g1f3 b8c6\nd2d4 d7d5 c2c4\n";
    ReadBook(book);
    Play("e2e4 e7e5");
    SaveSearchResult(-20, 3);
    // Same board, side and key as the position saved just above but without castling rights, so
    // its node joins that chain. This makes the chain of two that the save and load test needs.
    Play("e1e2 e8e7 e2e1 e7e8");
    SaveSearchResult(44, 8);
    InitNewGame();
}

}  // namespace

TEST_F(Learn, SaveThenLoadKeepsTheNodesAndReversesEachChain) {
    FillTable();
    auto before = Chains();
    size_t bytes = 0;
    bool sharedChain = false;
    for (auto& [bucket, chain] : before) {
        sharedChain |= chain.size() > 1;
        for (auto& n : chain) bytes += size_t(n.size);
    }
    // With single-node chains only, the reversal checked below would hold for any load order, so
    // the test insists on at least one longer chain.
    ASSERT_TRUE(sharedChain);

    TempDir dir;
    std::string path = dir.File("learnch12.dat");
    ASSERT_EQ(SaveLearnTable(path.c_str()), 1);
    // The file is the records end to end: its length equals the sum of the node sizes, with no
    // header or trailer.
    EXPECT_EQ(ReadFileBytes(path).size(), bytes);
    EXPECT_FALSE(FileExists(path + ".new"));

    ClearLearnTable();
    ASSERT_EQ(LoadLearnTable(path.c_str()), 1);
    auto after = Chains();
    // Equal sizes rule out extra chains after the load. A chain that went missing would show
    // below, where indexing the map creates an empty one that differs.
    ASSERT_EQ(after.size(), before.size());
    for (auto& [bucket, chain] : before) {
        // A chain held as A, B before the save comes back as B, A. Code that relies on the order
        // within a chain must allow for this turn at each save and load.
        std::vector<NodeImage> reversed(chain.rbegin(), chain.rend());
        EXPECT_EQ(after[bucket], reversed) << "bucket " << bucket;
    }

    // Saving over an existing file replaces it whole.
    ASSERT_EQ(SaveLearnTable(path.c_str()), 1);
    EXPECT_EQ(ReadFileBytes(path).size(), bytes);
    // A path whose directory does not exist must make the save report failure.
    EXPECT_EQ(SaveLearnTable((dir.path + "/no/such/dir/learn.dat").c_str()), 0);
}

TEST_F(Learn, FileLayoutAndCleanWords) {
    Play("e2e4");
    SaveSearchResult(-5, 4);
    // A position known only from search has weight 0 and book flag 0. After 1.e4 black is to move,
    // and the value is saved as given, here -5.
    std::string expected = Record(-5, 0, BLACK, 4, 0, pos.hashKey, Epd());
    TempDir dir;
    std::string path = dir.File("learn.dat");
    ASSERT_EQ(SaveLearnTable(path.c_str()), 1);
    EXPECT_EQ(ReadFileBytes(path), expected);

    // Whatever the link word, the reserved word and the spare bytes held in
    // the file, they are written back as zero.
    std::string dirty = expected;
    WriteInt(dirty, 24, -1);
    WriteInt(dirty, 28, 0x12345678);
    // The last eight bytes are the terminator and seven spare ones. Only spare bytes are spoiled,
    // the first and the last of them; the terminator at size() - 8 has to stay zero or the record
    // would count as damaged.
    dirty[dirty.size() - 1] = 'x';
    dirty[dirty.size() - 7] = 'y';
    WriteFileBytes(path, dirty);
    ClearLearnTable();
    ASSERT_EQ(LoadLearnTable(path.c_str()), 1);
    ASSERT_EQ(SaveLearnTable(path.c_str()), 1);
    EXPECT_EQ(ReadFileBytes(path), expected);
}

namespace {

// Value, weight and depth of the node after moves from the start, as the
// learn file at path holds them; {0, 0, -1} for none.
struct Kept {
    int value, weight, depth;
    bool operator==(const Kept&) const = default;
};
Kept KeptIn(const std::string& path, const std::string& moves) {
    ClearLearnTable();
    InitNewGame();
    EXPECT_EQ(LoadLearnTable(path.c_str()), 1);
    Play(moves);
    const LearnNode* node = FindLearnNode();
    return node ? Kept{node->value, node->weight, node->depth} : Kept{0, 0, -1};
}

}  // namespace

// Two copies of the engine that started from the same file: the one that
// writes second merges instead of overwriting. Its own searches count
// where they went at least as deep as the file's, its weight changes add
// to the file's, and every node either made is kept.
TEST_F(Learn, AWriteMergesWhatAnotherCopyWroteMeanwhile) {
    TempDir dir;
    std::string path = dir.File("learnch12.dat");
    InsertNodeLearn();  // a book node: weight 16
    Play("e2e4");
    SaveSearchResult(10, 6);
    InitNewGame();
    Play("d2d4");
    SaveSearchResult(20, 3);
    ASSERT_EQ(SaveLearnTable(path.c_str()), 1);
    EXPECT_FALSE(LearnChangesPending());
    std::string start = ReadFileBytes(path);

    // The other copy: deeper at e2e4, +2 on the book node, a node of its own.
    KeptIn(path, "e2e4");
    SaveSearchResult(11, 8);
    InitNewGame();
    FindLearnNode()->weight += 2;
    Play("c2c4");
    SaveSearchResult(30, 5);
    ASSERT_EQ(SaveLearnTable(path.c_str()), 1);
    std::string other = ReadFileBytes(path);

    // This copy, from the start file: shallower at e2e4, deeper at d2d4,
    // -1 on the book node, a node of its own.
    WriteFileBytes(path, start);
    KeptIn(path, "e2e4");
    SaveSearchResult(12, 7);
    InitNewGame();
    FindLearnNode()->weight -= 1;
    Play("d2d4");
    SaveSearchResult(21, 4);
    InitNewGame();
    Play("g1f3");
    SaveSearchResult(40, 2);
    EXPECT_TRUE(LearnChangesPending());
    WriteFileBytes(path, other);
    ASSERT_EQ(SaveLearnTable(path.c_str()), 1);
    EXPECT_FALSE(FileExists(path + ".new"));
    EXPECT_TRUE(FileExists(path + ".lock"));

    EXPECT_EQ(KeptIn(path, ""), (Kept{0, 17, 0}));
    EXPECT_EQ(KeptIn(path, "e2e4"), (Kept{11, 0, 8}));
    EXPECT_EQ(KeptIn(path, "d2d4"), (Kept{21, 0, 4}));
    EXPECT_EQ(KeptIn(path, "c2c4"), (Kept{30, 0, 5}));
    EXPECT_EQ(KeptIn(path, "g1f3"), (Kept{40, 0, 2}));
    EXPECT_EQ(CountNodes(), 5);

    // Written changes are not counted twice: a second write with nothing
    // new leaves the file as it is.
    std::string merged = ReadFileBytes(path);
    ClearLearnTable();
    ASSERT_EQ(LoadLearnTable(path.c_str()), 1);
    ASSERT_EQ(SaveLearnTable(path.c_str()), 1);
    ASSERT_EQ(SaveLearnTable(path.c_str()), 1);
    EXPECT_EQ(ReadFileBytes(path).size(), merged.size());
    EXPECT_EQ(KeptIn(path, ""), (Kept{0, 17, 0}));
}

TEST_F(Learn, DamagedFilesKeepTheNodesBeforeTheDamage) {
    // Three records in three different buckets.
    const char* lines[] = {"e2e4", "d2d4", "c2c4"};
    std::string good;
    std::vector<size_t> starts;
    for (const char* line : lines) {
        InitNewGame();
        Play(line);
        // Taken before the record is appended, so starts[i] is the offset of record i; adding a
        // field's offset gives the place to patch.
        starts.push_back(good.size());
        good += Record(10, 16, BLACK, 0, 1, pos.hashKey, Epd());
    }
    InitNewGame();
    std::string garbage;
    // The bytes depend on where the random generator stands, so the number of nodes that might
    // load from them is left open: -1 in the table below means the count is not checked.
    for (int i = 0; i < 3000; i++) garbage.push_back(char(rand15() & 0xFF));

    struct Case {
        const char* what;
        std::string bytes;
        int result, nodes;
    };
    // Returns a patched copy, so each case carries one damage and the sound bytes stay as they are
    // for the next.
    auto with = [&](size_t offset, int32_t v) {
        std::string b = good;
        WriteInt(b, offset, v);
        return b;
    };
    std::string noTerminator = good;
    // Fills the second record from its text to its end, spare bytes included, so no zero is left
    // inside the record.
    for (size_t i = starts[1] + 40; i < starts[2]; i++) noTerminator[i] = 'x';
    std::string shortTerminator = good;  // a shorter key inside its record is sound
    // Ends the text after five characters. The size word still spans the full record, so the third
    // record is found where it was.
    shortTerminator[starts[1] + 45] = 0;
    // Loading stops at the first bad record and keeps what came before: damage in the record at
    // starts[1] leaves 1 node, at starts[2] leaves 2, at starts[0] none. Each record is 103 bytes,
    // so a size of 120 in the last one reaches 17 bytes past the end. A size of 48 would leave no
    // room for any text. An empty file loads as an empty table.
    const Case cases[] = {
        {"whole", good, 1, 3},
        {"empty", "", 1, 0},
        {"last record cut short", good.substr(0, good.size() - 1), 0, 2},
        {"cut inside the fixed fields", good + good.substr(0, 20), 0, 3},
        {"one byte", "x", 0, 0},
        {"size 48", with(starts[1] + 16, 48), 0, 1},
        {"size 0", with(starts[1] + 16, 0), 0, 1},
        {"negative size", with(starts[1] + 16, -100), 0, 1},
        {"size past the end", with(starts[2] + 16, 120), 0, 2},
        {"size far past the end", with(starts[1] + 16, 0x7FFFFFFF), 0, 1},
        {"key without terminator", noTerminator, 0, 1},
        {"side 7", with(starts[2] + 8, 7), 0, 2},
        {"book flag 2", with(starts[0] + 20, 2), 0, 0},
        {"short key", shortTerminator, 1, 3},
        {"garbage", garbage, 0, -1},
        {"garbage after records", good + garbage, 0, -1},
    };
    TempDir dir;
    std::string path = dir.File("learn.dat");
    for (const Case& c : cases) {
        ClearLearnTable();
        WriteFileBytes(path, c.bytes);
        EXPECT_EQ(LoadLearnTable(path.c_str()), c.result) << c.what;
        if (c.nodes >= 0) {
            EXPECT_EQ(CountNodes(), c.nodes) << c.what;
        }
    }
    // The nodes before the damage are the file's first records.
    ClearLearnTable();
    // The damage is in the third record, so the positions after e2e4 and d2d4 load and the one
    // after c2c4 does not.
    WriteFileBytes(path, with(starts[2] + 16, 48));
    ASSERT_EQ(LoadLearnTable(path.c_str()), 0);
    Play("e2e4");
    ASSERT_NE(FindLearnNode(), nullptr);
    EXPECT_EQ(FindLearnNode()->value, 10);
    InitNewGame();
    Play("c2c4");
    EXPECT_EQ(FindLearnNode(), nullptr);

    ClearLearnTable();
    EXPECT_EQ(LoadLearnTable(dir.File("missing.dat").c_str()), 0);
    EXPECT_EQ(LoadLearnTable(dir.path.c_str()), 0);  // a directory
    EXPECT_EQ(CountNodes(), 0);
}

// ---------------------------------------------------------------------------
// The book reader.

TEST_F(Learn, BookReaderNodesAndErrorLines) {
    std::string longLine = "e2e4 e7e5 g1f3 " + std::string(70000, ' ') + "b8c6\n";
    struct Case {
        const char* what;
        std::string book;
        int nodes;
        std::string out;
    };
    // Nodes count distinct positions after a move; the start position gets none. The shared start
    // gives e4, e5 and c5, so 3. The transposition has 4 + 4 positions, of which only the last
    // coincides, so 7. An error drops the rest of its line only, and the line number leaves out
    // comment and blank lines.
    const Case cases[] = {
        {"one line", "e2e4 e7e5 g1f3\n", 3, ""},
        {"shared start", "e2e4 e7e5\ne2e4 c7c5\n", 3, ""},
        {"transposition", "e2e4 b8c6 g1f3 e7e5\ng1f3 b8c6 e2e4 e7e5\n", 7, ""},
        // The last pawn move is part of the key: these end in two positions.
        {"same board, other last move", "g1f3 g8f6 d2d4\nd2d4 g8f6 g1f3\n", 6, ""},
        {"move number", "1. e2e4\n", 0, "#error: line 1, lexem 1.\n"},
        {"comment and blank lines are not counted", "# Open games\n\ne2e5\n", 0,
         "#error: line 1, lexem e2e5\n"},
        {"annotations", "e2e4!? e7e5\n", 2, ""},
        {"semicolons", "e2e4;e7e5\n", 2, ""},
        {"commas, no last line feed", "e2e4,e7e5", 2, ""},
        {"number sign inside a line", "e2e4#e7e5 #g1f3\n", 3, ""},
        {"indented comment", "   # Ruy Lopez\n  \ne2e4 e7e5 g1f3 b8c6 f1b5 a7a6 o-o\n", 7, ""},
        {"moves before an error stay", "e2e4 e7e5 e1e3 g1f3\nd2d4\n", 3, "#error: line 1, lexem e1e3\n"},
        {"tab", "\te2e4\n", 0, "#error: line 1, lexem \te2e4\n"},
        {"CR LF line ends", "e2e4 e7e5\r\ne2e4 e7e5 g1f3 b8c6 f1c4 f8c5 o-o\r\n\r\n", 7, ""},
        {"binary bytes", std::string("e2e4 \x01\xff\x80 e7e5\n"), 1,
         std::string("#error: line 1, lexem \x01\xff\x80\n")},
        {"a NUL ends the line", std::string("e2e4\0e7e5\n", 10), 1, ""},
        {"a line too long is read in pieces", longLine, 3, "#error: line 2, lexem b8c6\n"},
        {"empty", "", 0, ""},
    };
    for (const Case& c : cases) {
        ClearLearnTable();
        EXPECT_EQ(ReadBook(c.book), c.out) << c.what;
        EXPECT_EQ(CountNodes(), c.nodes) << c.what;
    }
    ClearLearnTable();
    testing::internal::CaptureStdout();
    // A missing book is reported by the return value alone: nothing is printed and no node is
    // added.
    EXPECT_EQ(ReadLibFile("/no/such/book.bk"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(CountNodes(), 0);
}

TEST_F(Learn, BookNodesAndTheRestoredPosition) {
    // Starts away from the normal start and with a move played, so a reader that merely reset the
    // game at the end would be caught.
    SetPosition("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    Play("e1g1");
    static Position before;
    std::memcpy(&before, &pos, sizeof pos);
    ReadBook("e2e4 e7e5 g1f3\n");
    // Compares every byte of the record, so the game history and the castling counters have to
    // come back as well as the board.
    EXPECT_EQ(std::memcmp(&before, &pos, sizeof pos), 0);
    EXPECT_EQ(pos.gamePly, 1);

    InitNewGame();
    const char* moves[] = {"e2e4", "e7e5", "g1f3"};
    // The side stored in a node is the one to move after the book move, so the node for e2e4
    // belongs to black.
    const int sides[] = {BLACK, WHITE, BLACK};
    for (int i = 0; i < 3; i++) {
        Play(moves[i]);
        LearnNode* n = FindLearnNode();
        ASSERT_NE(n, nullptr) << moves[i];
        EXPECT_EQ(n->fromBook, 1);
        EXPECT_EQ(n->weight, 16);
        EXPECT_EQ(n->value, 0);
        EXPECT_EQ(n->depth, 0);
        EXPECT_EQ(n->toMove, sides[i]);
    }
}

// The book shipped beside the programs reads without an error, and every
// line is a main line of 8 to 16 half-moves.
TEST_F(Learn, ShippedBook) {
    std::string path = std::string(BUILD_DIR) + "/Morvex.bk";
    testing::internal::CaptureStdout();
    ASSERT_EQ(ReadLibFile(path.c_str()), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("#error"), std::string::npos) << out;
    int nodes = CountNodes();
    EXPECT_GT(nodes, 1000);

    std::FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    static char line[65536];
    int lines = 0;
    // Each line GetStr returns is held to the limits below, so a blank one would fail. The tokens
    // are only counted here; that the moves are legal follows from the reader having printed no
    // error.
    while (GetStr(line, 65534, file)) {
        lines++;
        TokenState tokens;
        InitToken(&tokens, line, " !?#,;\n");
        int moves = 0;
        while (GetToken(&tokens)) moves++;
        EXPECT_TRUE(moves >= 8 && moves <= 16) << "line " << lines << ": " << moves << " moves";
    }
    std::fclose(file);
    EXPECT_GE(lines, 200);
    RecordProperty("bookLines", lines);
    RecordProperty("bookNodes", nodes);
    std::printf("shipped book: %d lines, %d nodes\n", lines, nodes);
}

// ---------------------------------------------------------------------------
// Book moves.

namespace {

// A range of indices into the global move stack, last included. It describes the most recent
// generation for the root, so it has to be taken again after other code has generated moves.
struct RootMoves {
    int first, last;
    int IndexOf(const char* text) const {
        for (int i = first; i <= last; i++) {
            char buffer[8];
            if (std::strcmp(MoveToStr(moveStack[i], buffer), text) == 0) return i;
        }
        return -1;
    }
};

// Reads slots 0 and 1 of the list starts, which is right only at search ply 0. With no legal
// moves, last ends up below first and the range is empty.
RootMoves Root() {
    LegalMoveList();
    return {moveListStart[0], moveListStart[1] - 1};
}

// The move is played from the current position, which callers keep at the start. The weight
// belongs to the position after the move, and the game is then reset so that calls can follow one
// another.
void SetWeight(const char* move, int weight) {
    Play(move);
    ASSERT_NE(FindLearnNode(), nullptr) << move;
    FindLearnNode()->weight = weight;
    InitNewGame();
}

}  // namespace

TEST_F(Learn, MoveFromLibDrawsByWeight) {
    ReadBook("e2e4\nd2d4\n");
    Play("g1f3");
    SaveSearchResult(50, 9);  // a searched successor: listed, never chosen
    InitNewGame();
    RootMoves root = Root();
    int e4 = root.IndexOf("e2e4"), d4 = root.IndexOf("d2d4");
    ASSERT_GE(e4, 0);
    ASSERT_GE(d4, 0);

    LearnNode* nodes[MAX_BOOK_CANDIDATES];
    MoveWord moves[MAX_BOOK_CANDIDATES];
    int count = 0;
    // The last index is included in the range. The count of 3 takes in the searched position after
    // g1f3, so being listed does not mean being eligible to be played.
    EXPECT_EQ(ListLibMoves(root.first, root.last, nodes, moves, &count), 1);
    EXPECT_EQ(count, 3);
    // A reversed range is an empty one: it gives 0 and no candidates.
    EXPECT_EQ(ListLibMoves(root.last, root.first, nodes, moves, &count), 0);

    struct Case {
        int e4Weight, d4Weight, e4Range, d4Range;
    };
    // The ranges are the weights shifted down together so that the lighter one becomes 16: 20 and
    // 22 both lose 4 and draw from 16 and 18. Where one is already 16, as in 30 and 16, nothing is
    // shifted.
    const Case cases[] = {{16, 18, 16, 18}, {20, 22, 16, 18}, {16, 16, 16, 16}, {30, 16, 30, 16}};
    for (const Case& c : cases) {
        SetWeight("e2e4", c.e4Weight);
        SetWeight("d2d4", c.d4Weight);
        root = Root();
        int ties = 0;
        for (uint32_t seed = 1; seed <= 300; seed++) {
            // The same draws, in root-list order, from the same seed.
            srand15(seed);
            bool e4First = e4 < d4;
            uint64_t a = Rand64() % uint64_t(e4First ? c.e4Range : c.d4Range);
            uint64_t b = Rand64() % uint64_t(e4First ? c.d4Range : c.e4Range);
            // On equal draws the earlier move in the list keeps its place, because the later one
            // has to draw strictly more. Counting the ties shows whether that rule was exercised.
            ties += a == b;
            int firstIndex = e4First ? e4 : d4, secondIndex = e4First ? d4 : e4;
            MoveWord expected = moveStack[b > a ? secondIndex : firstIndex];
            // Seeding again makes MoveFromLib consume the same numbers that the expectation used.
            // An extra draw before the candidates inside it would break the agreement.
            srand15(seed);
            EXPECT_EQ(MoveFromLib(root.first, root.last), expected) << "seed " << seed;
        }
        // With both ranges at 16 a tie has a chance of one in 16, so about 19 are expected over
        // 300 seeds; none at all would mean the tie rule went untested.
        if (c.e4Range == c.d4Range) {
            EXPECT_GT(ties, 0);
        }
    }
}

// Zero is the answer for no book move, both with an empty table and when the only known successor
// comes from a search.
TEST_F(Learn, MoveFromLibWithoutBookSuccessors) {
    RootMoves root = Root();
    EXPECT_EQ(MoveFromLib(root.first, root.last), 0u);
    Play("e2e4");
    SaveSearchResult(10, 5);
    InitNewGame();
    root = Root();
    EXPECT_EQ(MoveFromLib(root.first, root.last), 0u);
}

// ---------------------------------------------------------------------------
// Search results.

TEST_F(Learn, SaveSearchResultOnBookAndNewNodes) {
    // Searching a book position replaces its value and depth but keeps its flag and weight, so it
    // stays available as a book move.
    ReadBook("e2e4\n");
    Play("e2e4");
    SaveSearchResult(55, 7);
    LearnNode* n = FindLearnNode();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->fromBook, 1);
    EXPECT_EQ(n->weight, 16);
    EXPECT_EQ(n->value, 55);
    EXPECT_EQ(n->depth, 7);
    EXPECT_EQ(CountNodes(), 1);

    InitNewGame();
    // The start position has no node yet, since the book only stored the position after e2e4. This
    // call creates one with weight 0 and without the book flag.
    SaveSearchResult(-30, 5);
    n = Head();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n, FindLearnNode());
    EXPECT_EQ(n->fromBook, 0);
    EXPECT_EQ(n->weight, 0);
    EXPECT_EQ(n->toMove, WHITE);
    EXPECT_EQ(n->value, -30);
    EXPECT_EQ(n->depth, 5);
    EXPECT_EQ(n->size, 48 + int(std::strlen(n->epd)));
    // The second result goes into the same node, so the pointer taken above still holds and the
    // count stays at 2.
    SaveSearchResult(12, 9);
    EXPECT_EQ(CountNodes(), 2);
    EXPECT_EQ(n->value, 12);
    EXPECT_EQ(n->depth, 9);
}

// ---------------------------------------------------------------------------
// Learning over a game.

namespace {

// A main line long enough for the learning window; every position differs.
const char* const GAME[] = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6",
                            "e1g1", "f8e7", "f1e1", "b7b5", "a4b3", "d7d6", "c2c3", "e8g8",
                            "h2h3", "c6a5", "b3c2", "c7c5", "d2d4", "d8c7"};

struct Searched {
    int value, depth;
};  // depth < 0: no node for this position

// Plays the first plies of the game; after move i the position gets the
// search result trace[i].
void PlayGame(const std::vector<Searched>& trace) {
    // Both resets matter: old nodes would carry weights over from the case before, and a new game
    // also clears the mark that learning has been done.
    ClearLearnTable();
    InitNewGame();
    for (size_t i = 0; i < trace.size(); i++) {
        Play(GAME[i]);
        if (trace[i].depth >= 0) SaveSearchResult(trace[i].value, trace[i].depth);
    }
}

// The weight of the node of the position after move i, replayed.
std::vector<int> Weights(size_t plies) {
    std::vector<int> weights;
    static Position saved;
    // Replaying the moves resets the game, and with it the learning mark, so the whole record is
    // set aside and put back. Callers can then run TryLearn on the played game or read
    // pos.learnDone afterwards.
    std::memcpy(&saved, &pos, sizeof pos);
    InitNewGame();
    for (size_t i = 0; i < plies; i++) {
        Play(GAME[i]);
        LearnNode* n = FindLearnNode();
        // Marks a position without a node, so callers can tell it from a weight that is low or
        // zero.
        weights.push_back(n ? n->weight : -99);
    }
    std::memcpy(&pos, &saved, sizeof pos);
    return weights;
}

// Six own positions of black (ply indices 6, 8, ..., 16) valued 10, 40, 60,
// 80, 100, 130, each above black's position three moves before; white's
// positions stay level.
std::vector<Searched> RisingForBlack() {
    std::vector<Searched> t(17, {0, 3});
    // The first three values serve only as the earlier points of comparison: 10 is held against
    // -50, 40 against -20 and 60 against 0. They get depth 2 because that is enough for them,
    // while the six later ones need 3.
    const int own[] = {-50, -20, 0, 10, 40, 60, 80, 100, 130};
    for (int k = 0; k < 9; k++) t[size_t(2 * k)] = {own[k], k < 3 ? 2 : 3};
    return t;
}

}  // namespace

TEST_F(Learn, TryLearnOnGameTraces) {
    struct Case {
        const char* what;
        std::vector<Searched> trace;
        int delta;
        bool done;
    };
    std::vector<Searched> base = RisingForBlack();
    // Sets the length first and then applies the edits, so an edit may also touch an entry that
    // the resize added.
    auto changed = [&](std::vector<std::pair<size_t, Searched>> edits, size_t plies = 17) {
        std::vector<Searched> t = base;
        t.resize(plies, {0, 3});
        for (auto& [i, s] : edits) t[i] = s;
        return t;
    };
    // Six positions of one side, each compared with three moves before, take nine positions of
    // that side, or 2 * 9 - 1 = 17 half-moves. With 16 the oldest comparison would fall before the
    // first move.
    std::vector<Searched> allRising(17);
    for (size_t i = 0; i < 17; i++) allRising[i] = {int(10 * i), 5};
    std::vector<Searched> opponentRising(18, {0, 3});
    for (size_t i = 0; i < 18; i++)
        if (i % 2 == 0) opponentRising[i] = {int(10 * i), 5};

    // The delta goes to the side to move at the end: black after 17 half-moves, white after 18. A
    // fall from 100 to 77 is accepted and one to 76 is not, so a step down may be at most 23. In
    // the last case black's values rise while white is to move, and white's positions lose a
    // point.
    const Case cases[] = {
        {"10 40 60 80 100 130", base, +1, true},
        {"100 followed by 76", changed({{16, {76, 3}}}), 0, false},
        {"100 followed by 77", changed({{16, {77, 3}}}), +1, true},
        {"a searched depth of 2", changed({{10, {60, 2}}}), 0, false},
        {"an earlier depth of 1", changed({{2, {-20, 1}}}), 0, false},
        {"not above three moves before", changed({{14, {40, 3}}}), 0, false},
        {"a missing own position", changed({{12, {0, -1}}}), 0, false},
        {"16 half-moves", std::vector<Searched>(allRising.begin(), allRising.end() - 1), 0, false},
        {"17 half-moves", allRising, +1, true},
        {"the opponent rising", opponentRising, -1, true},
    };
    for (const Case& c : cases) {
        PlayGame(c.trace);
        size_t plies = c.trace.size();
        std::vector<int> before = Weights(plies);
        TryLearn();
        EXPECT_EQ(pos.learnDone, c.done ? 1 : 0) << c.what;
        std::vector<int> after = Weights(plies);
        // Only the positions where the engine (the side to move) stood change.
        for (size_t i = 0; i < plies; i++) {
            // Counts back from the last position, where the engine is to move. With 17 half-moves
            // these are the even indices, with 18 the odd ones.
            bool engineSide = (plies - 1 - i) % 2 == 0;
            // Positions without a node keep the marker -99, so a node created by learning would
            // show up as a difference.
            int expected = before[i] + (engineSide && before[i] != -99 ? c.delta : 0);
            EXPECT_EQ(after[i], expected) << c.what << ", ply index " << i;
        }
    }
}

TEST_F(Learn, TryLearnOncePerGameAndAllOrNothing) {
    PlayGame(RisingForBlack());
    TryLearn();
    std::vector<int> once = Weights(17);
    // The mark in the position stops a second pass over the same game, which would otherwise move
    // each weight twice.
    TryLearn();
    EXPECT_EQ(Weights(17), once);
    InitNewGame();
    EXPECT_EQ(pos.learnDone, 0);

    // Black's first position (after 1.e4) has no node: the test passes at
    // ply 18, learning is spent, but no weight moves.
    std::vector<Searched> t(19, {0, 3});
    // Black's values rise at indices 0 to 18. The window now reaches back only to index 2, so the
    // missing node at index 0 does not spoil the test but does stop the update.
    for (size_t i = 0; i < 19; i++)
        if (i % 2 == 0) t[i] = {int(10 * i), 5};
    t[0] = {0, -1};
    PlayGame(t);
    std::vector<int> before = Weights(19);
    TryLearn();
    EXPECT_EQ(pos.learnDone, 1);
    EXPECT_EQ(Weights(19), before);
}

// A Chess960 game never draws a book move and moves no weight; its
// searched positions are learned under X-FEN text keys, a rook with
// another beyond it by its file.
TEST_F(Learn, Chess960GameLeavesTheBookAlone) {
    ReadBook("e2e4\nd2d4\n");
    InitNewGame();
    RootMoves root = Root();
    ASSERT_NE(MoveFromLib(root.first, root.last), 0u);
    chess960 = true;
    EXPECT_EQ(MoveFromLib(root.first, root.last), 0u);
    PlayGame(RisingForBlack());
    std::vector<int> before = Weights(17);
    TryLearn();
    EXPECT_EQ(pos.learnDone, 0);
    EXPECT_EQ(Weights(17), before);

    SetPosition("1r2k1r1/8/8/8/8/8/8/RR2K1R1 w BGbg - 0 1");
    EXPECT_EQ(Epd(), "1r2k1r1/8/8/8/8/8/8/RR2K1R1 w BKqk");
    SaveSearchResult(30, 7);
    LearnNode* node = FindLearnNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->fromBook, 0);
    EXPECT_EQ(node->depth, 7);
    chess960 = false;
}

// ---------------------------------------------------------------------------
// The engine as a process: the book becomes the learn file at the end of the
// run, and the next run starts from the learn file alone.

TEST(LearnProcess, BookToLearnFileAndBack) {
    // This test has no fixture around it, so it clears the table itself.
    ClearLearnTable();
    // The expected file: the book's positions in bucket order.
    std::map<int, std::string> records;
    const char* lines[] = {"e2e4", "e2e4 e7e5", "e2e4 c7c5"};
    for (const char* line : lines) {
        InitNewGame();
        Play(line);
        // The map sorts by bucket, the order in which the table is written out.
        records[int(pos.hashKey & 0xFFFF)] = Record(0, 16, pos.side, 0, 1, pos.hashKey, Epd());
    }
    InitNewGame();
    // Two positions in one bucket would have overwritten each other in the map, and a shared chain
    // would also change its order between runs.
    ASSERT_EQ(records.size(), 3u);  // one position per chain keeps the order fixed
    std::string expected;
    for (auto& [bucket, record] : records) expected += record;

    for (const std::string& binary : EngineBinaries()) {
        TempDir dir;
        WriteFileBytes(dir.File("Morvex.bk"), "# Open games\ne2e4 e7e5\n\ne2e4 c7c5\n");
        {
            // False keeps the shipped book out, so the small one written above is what the engine
            // finds in its directory.
            EngineProcess engine(binary, dir.path, false);
            engine.Send("quit");
            ASSERT_EQ(engine.Finish(), 0) << binary;
            EXPECT_EQ(engine.err, "");
            for (const std::string& line : engine.outLines)
                EXPECT_EQ(line.find("#error"), std::string::npos) << line;
        }
        EXPECT_EQ(ReadFileBytes(dir.File("learnch12.dat")), expected) << binary;
        EXPECT_FALSE(FileExists(dir.File("learnch12.dat.new")));

        // A book that would now add a node and print an error line: it must
        // not be read, since the learn file loads whole.
        WriteFileBytes(dir.File("Morvex.bk"), "e2e5\nd2d4\n");
        {
            // No quit is sent this time: Finish closes the input, and the end of input alone must
            // end the engine with status 0.
            EngineProcess engine(binary, dir.path, false);
            ASSERT_EQ(engine.Finish(), 0) << binary;
            for (const std::string& line : engine.outLines)
                EXPECT_EQ(line.find("#error"), std::string::npos) << line;
        }
        // The bytes can match exactly after a load and a save because each chain holds one node,
        // so reversing it changes nothing.
        EXPECT_EQ(ReadFileBytes(dir.File("learnch12.dat")), expected) << binary;
    }
}

// ---------------------------------------------------------------------------
// learndump, the tool that shows a learn file.

TEST_F(Learn, LearndumpShowsNodesAndWhereDamageStops) {
    std::string tool = std::string(BUILD_DIR) + "/learndump";
    if (!FileExists(tool)) GTEST_SKIP() << "learndump is not built";
    Play("e2e4");
    std::string first = Record(0, 16, BLACK, 0, 1, pos.hashKey, Epd());
    // Continues the game from e2e4, so the second record is the position after both moves.
    Play("e7e5");
    std::string second = Record(-12, 3, WHITE, 7, 0, pos.hashKey, Epd());
    TempDir dir;
    std::string path = dir.File("learn.dat");

    std::string out;
    WriteFileBytes(path, first + second);
    EXPECT_EQ(RunCommand(tool + " " + path, out), 0);
    std::string bytes = std::to_string(first.size() + second.size());
    EXPECT_EQ(out,
              "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b QKqk e1 | black | value 0 | "
              "depth 0 | weight 16 | book\n"
              "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w QKqk e8 | white | value -12 | "
              "depth 7 | weight 3 | searched\n"
              "nodes 2, book nodes 1, searched nodes 1, bytes " +
                  bytes + "\n");

    // Keeps 30 bytes of the second record, which ends within its 40 bytes of fixed words. The tool
    // still shows the first record but returns status 1.
    WriteFileBytes(path, first + second.substr(0, 30));
    EXPECT_EQ(RunCommand(tool + " " + path, out), 1);
    // The place where reading stopped is the start of the broken record, which is also the number
    // of sound bytes reported.
    std::string offset = std::to_string(first.size());
    EXPECT_NE(out.find("nodes 1, book nodes 1, searched nodes 0, bytes " + offset + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("stopped at byte " + offset + ": the file ends inside"), std::string::npos)
        << out;

    std::string badSize = first + second;
    WriteInt(badSize, first.size() + 16, 48);
    WriteFileBytes(path, badSize);
    EXPECT_EQ(RunCommand(tool + " " + path, out), 1);
    EXPECT_NE(out.find("stopped at byte " + offset + ": record size of 48 bytes or less"),
              std::string::npos)
        << out;

    EXPECT_EQ(RunCommand(tool + " " + dir.File("missing.dat"), out), 1);
}

// What a learn file gained over an older one, and one file in figures.
TEST_F(Learn, LearndumpComparesTwoFilesAndSummarisesOne) {
    std::string tool = std::string(BUILD_DIR) + "/learndump";
    if (!FileExists(tool)) GTEST_SKIP() << "learndump is not built";
    struct Reached {
        std::string epd;
        uint64_t key;
        int side;
    };
    // Restarts the game at each call, so the move lists stand alone and the order of the calls
    // does not matter.
    auto after = [](const char* moves) {
        InitNewGame();
        Play(moves);
        return Reached{Epd(), pos.hashKey, pos.side};
    };
    const Reached p[] = {after("e2e4"), after("e2e4 e7e5"), after("d2d4"), after("d2d4 d7d5"),
                         after("c2c4")};
    // The first argument picks the position, so both files describe the same positions and differ
    // only in the figures given.
    auto record = [&p](int i, int value, int weight, int depth, int fromBook) {
        return Record(value, weight, p[i].side, depth, fromBook, p[i].key, p[i].epd);
    };
    // Book weights up and down (one of them searched since), a searched
    // position deepened, one added, one gone.
    std::string oldFile =
        record(0, 0, 16, 0, 1) + record(1, 0, 16, 0, 1) + record(2, 5, 0, 3, 0) + record(4, 9, 0, 4, 0);
    // Position 1 changes both weight and depth and is therefore printed twice, once as moved and
    // once as deepened. Position 3 is new and position 4 is absent, so the totals stay at 4.
    std::string newFile = record(0, 0, 17, 0, 1) + record(1, 20, 15, 6, 1) + record(2, 40, 0, 8, 0) +
                          record(3, -7, 0, 5, 0);
    TempDir dir;
    WriteFileBytes(dir.File("old.dat"), oldFile);
    WriteFileBytes(dir.File("new.dat"), newFile);

    std::string out;
    EXPECT_EQ(RunCommand(tool + " " + dir.File("old.dat") + " " + dir.File("new.dat"), out), 0);
    EXPECT_EQ(out,
              "weight 16 -> 17 | " + p[0].epd +
                  " | black\n"
                  "weight 16 -> 15 | " +
                  p[1].epd +
                  " | white\n"
                  "added | " +
                  p[3].epd +
                  " | white | value -7 | depth 5 | searched\n"
                  "deepened 0 -> 6 | " +
                  p[1].epd +
                  " | white | value 0 -> 20 | book\n"
                  "deepened 3 -> 8 | " +
                  p[2].epd +
                  " | black | value 5 -> 40 | searched\n"
                  "book weights moved 2 (1 up, 1 down), nodes added 1, deepened 2, missing from the "
                  "new file 1; nodes 4 -> 4\n");
    // Comparing a file with itself also shows that the part about missing nodes is left out when
    // none are missing.
    EXPECT_EQ(RunCommand(tool + " " + dir.File("new.dat") + " " + dir.File("new.dat"), out), 0);
    EXPECT_EQ(out, "book weights moved 0 (0 up, 0 down), nodes added 0, deepened 0; nodes 4 -> 4\n");

    EXPECT_EQ(RunCommand(tool + " --summary " + dir.File("new.dat"), out), 0);
    EXPECT_EQ(out,
              "book nodes 2\n  weight 15: 1\n  weight 17: 1\n"
              "searched nodes 2\n  depth 5: 1\n  depth 8: 1\n"
              "nodes 4, bytes " +
                  std::to_string(newFile.size()) + "\n");

    // A damaged new file: compared as far as it reads, and status 1.
    size_t cut = newFile.size() - (48 + p[3].epd.size());  // the last record
    // Keeps 20 bytes of the last record, that of position 3. The added node is therefore no longer
    // seen: nodes added falls to 0 and the new file counts 3.
    WriteFileBytes(dir.File("new.dat"), newFile.substr(0, cut + 20));
    EXPECT_EQ(RunCommand(tool + " " + dir.File("old.dat") + " " + dir.File("new.dat"), out), 1);
    EXPECT_NE(out.find("nodes added 0, deepened 2, missing from the new file 1; nodes 4 -> 3\n"
                       "damaged: " +
                       dir.File("new.dat") + ": stopped at byte " + std::to_string(cut) +
                       ": the file ends inside"),
              std::string::npos)
        << out;
    EXPECT_EQ(RunCommand(tool + " --summary " + dir.File("new.dat"), out), 1);
    EXPECT_EQ(RunCommand(tool + " " + dir.File("old.dat") + " " + dir.File("missing.dat"), out), 1);
    // Status 2 stands for wrong usage, such as a summary without a file or an unknown option;
    // status 1 means a file was missing or damaged.
    EXPECT_EQ(RunCommand(tool + " --summary", out), 2);
    EXPECT_EQ(RunCommand(tool + " --sum " + dir.File("old.dat"), out), 2);
}
