#include "uci.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "genmov.h"
#include "hash.h"
#include "input.h"
#include "search.h"
#include "timer.h"
#include "utils.h"

namespace {

constexpr int MAX_WORDS = INPUT_BUFFER_SIZE / 2;
constexpr int INFO_BUFFER_SIZE = 1024;
// The hash tables have a fixed size: both of them, in megabytes.
constexpr int HASH_MEGABYTES = 2 * HASH_TABLE_BYTES / (1 << 20);

// ---------------------------------------------------------------------------
// Words.

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int SplitWords(char* line, char** words, int maxWords) {
    int n = 0;
    for (char* p = line; n < maxWords;) {
        while (IsSeparator(*p)) p++;
        if (!*p) break;
        words[n++] = p;
        while (*p && !IsSeparator(*p)) p++;
        if (*p) *p++ = 0;
    }
    return n;
}

bool Is(const char* word, const char* name) { return std::strcmp(word, name) == 0; }

// A whole number (a sign allowed), saturated at the limits of long long;
// false when the word is none.
bool ReadNumber(const char* word, long long* value) {
    char* end;
    long long v = std::strtoll(word, &end, 10);
    if (end == word || *end) return false;
    *value = v;
    return true;
}

// Joins words[from, to) with single spaces into out; false when they do
// not fit.
bool JoinWords(char** words, int from, int to, char* out, int size) {
    int length = 0;
    out[0] = 0;
    for (int i = from; i < to; i++) {
        int separator = i > from ? 1 : 0;
        int wordLength = int(std::strlen(words[i]));
        if (length + separator + wordLength >= size) return false;
        if (separator) out[length++] = ' ';
        std::memcpy(out + length, words[i], size_t(wordLength));
        length += wordLength;
        out[length] = 0;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Options.

bool ownBook = true;

struct CheckOption {
    const char* name;
    bool* value;
};
// Learning is the search's own switch: it also decides whether the learn
// file is written at the end.
const CheckOption CHECK_OPTIONS[] = {{"OwnBook", &ownBook}, {"Learning", &learningOn}};

// Options every match runner sets, which this engine cannot change.
struct FixedSpin {
    const char* name;
    int value;
    const char* reason;
};
constexpr FixedSpin FIXED_SPINS[] = {
    {"Hash", HASH_MEGABYTES, "the hash tables have a fixed size"},
    {"Threads", 1, "the engine searches on one thread"},
};

void PrintOptions() {
    for (const CheckOption& o : CHECK_OPTIONS)
        std::printf("option name %s type check default %s\n", o.name, *o.value ? "true" : "false");
    for (const FixedSpin& o : FIXED_SPINS)
        std::printf("option name %s type spin default %d min %d max %d\n", o.name, o.value, o.value,
                    o.value);
}

// "setoption name NAME [value VALUE]"; names are matched without regard
// to case, as the protocol asks.
void SetOption(char** words, int n) {
    int valueAt = n;
    for (int i = 2; i < n && valueAt == n; i++)
        if (Is(words[i], "value")) valueAt = i;
    char name[256], value[256];
    if (n < 3 || !Is(words[1], "name") || !JoinWords(words, 2, valueAt, name, sizeof name) ||
        !JoinWords(words, valueAt + 1 > n ? n : valueAt + 1, n, value, sizeof value)) {
        std::printf("info string setoption expects: setoption name NAME value VALUE\n");
        return;
    }
    for (const CheckOption& o : CHECK_OPTIONS) {
        if (strcasecmp(name, o.name) != 0) continue;
        if (strcasecmp(value, "true") == 0 || strcasecmp(value, "false") == 0)
            *o.value = strcasecmp(value, "true") == 0;
        else
            std::printf("info string option %s takes true or false, not '%s'\n", o.name, value);
        return;
    }
    for (const FixedSpin& o : FIXED_SPINS) {
        if (strcasecmp(name, o.name) != 0) continue;
        long long v;
        if (!ReadNumber(value, &v) || v != o.value)
            std::printf("info string option %s stays %d: %s\n", o.name, o.value, o.reason);
        return;
    }
    std::printf("info string unknown option '%s'\n", name);
}

// ---------------------------------------------------------------------------
// Positions. Learning shifts book weights once per game, and the game's
// record keeps whether it did: a position that continues the last one (or
// takes moves of it back) keeps that mark, as the xboard loop's game does.

struct GameMemory {
    bool known;  // a position was set up since the last "ucinewgame"
    char fen[FEN_BUFFER_SIZE];
    int ply;
    MoveWord moves[MAX_GAME_MOVES + 1];
    int learnDone;
};
GameMemory lastGame;

void RememberGame(const char* fen) {
    lastGame.known = true;
    std::strcpy(lastGame.fen, fen);
    lastGame.ply = pos.gamePly;
    std::memcpy(lastGame.moves, pos.gameMoves, sizeof(MoveWord) * size_t(pos.gamePly + 1));
    lastGame.learnDone = pos.learnDone;
}

bool ContinuesLastGame(const char* fen) {
    if (!lastGame.known || std::strcmp(fen, lastGame.fen) != 0) return false;
    int common = pos.gamePly < lastGame.ply ? pos.gamePly : lastGame.ply;
    for (int i = 1; i <= common; i++)
        if (pos.gameMoves[i] != lastGame.moves[i]) return false;
    return true;
}

// "position startpos|fen FEN [moves M...]": set up from scratch, as "new" or
// "setboard" and then the moves do in the xboard loop.
void SetUpPosition(char** words, int n) {
    char fen[FEN_BUFFER_SIZE];
    int i = 2;
    if (n >= 2 && Is(words[1], "startpos")) {
        std::strcpy(fen, START_FEN);
    } else if (n >= 2 && Is(words[1], "fen")) {
        while (i < n && !Is(words[i], "moves")) i++;
        if (!JoinWords(words, 2, i, fen, sizeof fen)) fen[0] = 0;
    } else {
        std::printf("info string position expects startpos or fen\n");
        return;
    }
    // The live mark: a search since the last set-up may have set it.
    lastGame.learnDone = pos.learnDone;
    if (!InitGame(fen)) {
        std::printf("info string bad FEN '%s': the position stays as it was\n", fen);
        return;
    }
    if (i < n && Is(words[i], "moves")) i++;
    for (; i < n; i++) {
        MoveWord move;
        if (!StrToMove(words[i], &move)) {
            std::printf("info string %s is no legal move here: it and the moves after it are left out\n",
                        words[i]);
            break;
        }
        if (!InsertMoveInGame(move)) {
            std::printf("info string the game record is full at %s: the moves from it on are left out\n",
                        words[i]);
            break;
        }
    }
    if (ContinuesLastGame(fen)) pos.learnDone = lastGame.learnDone;
    RememberGame(fen);
}

// ---------------------------------------------------------------------------
// Searching: what "go" asked for, and the looks at the input meanwhile.

struct GoRequest {
    long long clock[2] = {-1, -1};  // milliseconds on each side's clock
    long long increment[2] = {0, 0};
    long long movesToGo = 0;
    long long moveTime = -1;
    long long depth = 0;
    long long nodes = 0;
    bool infinite = false;
};

struct RunningSearch {
    bool infinite;
    uint64_t nodeLimit;  // 0: none
    bool stopped;        // "stop" was read
    bool quitting;       // "quit" was read
};
RunningSearch running;

long long Clamp(long long value, long long low, long long high) {
    return value < low ? low : value > high ? high : value;
}

GoRequest ReadGo(char** words, int n) {
    GoRequest go;
    struct Field {
        const char* name;
        long long* value;
    };
    const Field fields[] = {
        {"wtime", &go.clock[WHITE]},    {"btime", &go.clock[BLACK]},  {"winc", &go.increment[WHITE]},
        {"binc", &go.increment[BLACK]}, {"movestogo", &go.movesToGo}, {"movetime", &go.moveTime},
        {"depth", &go.depth},           {"nodes", &go.nodes},
    };
    for (int i = 1; i < n; i++) {
        if (Is(words[i], "infinite")) {
            go.infinite = true;
            continue;
        }
        for (const Field& f : fields) {
            long long v;
            if (!Is(words[i], f.name) || i + 1 >= n || !ReadNumber(words[i + 1], &v)) continue;
            *f.value = v;
            i++;
            break;
        }
    }
    return go;
}

// The budget of the search from what "go" gave. Without a clock, a move
// time or another limit it is the engine's default budget.
void SetBudget(const GoRequest& go) {
    int side = pos.side;
    if (go.infinite) {
        SetFixedBudget(INT_MAX);
    } else if (go.moveTime >= 0) {
        SetFixedBudget(int(Clamp(go.moveTime / 10, 0, INT_MAX)));
    } else if (go.clock[side] >= 0) {
        TimeForMove(int(Clamp(go.clock[side] / 10, 0, INT_MAX)),
                    int(Clamp(go.increment[side] / 10, 0, INT_MAX)),
                    int(Clamp(go.movesToGo, 0, INT_MAX)));
    } else if (go.depth > 0 || go.nodes > 0) {
        SetFixedBudget(INT_MAX);
    } else {
        SetFixedBudget(DEFAULT_TIME_PER_MOVE);
    }
}

// The lines a search answers while it runs; every other line waits. The
// lines after a "stop" or "quit" wait too: they come after the search.
void AnswerUrgentLines() {
    const char* line;
    int length;
    while (!running.stopped && !running.quitting && UnreadLine(&line, &length)) {
        bool isready = FirstWordIs(line, length, "isready");
        bool stop = FirstWordIs(line, length, "stop");
        bool quit = FirstWordIs(line, length, "quit");
        if (!isready && !stop && !quit) {
            KeepLine();
            continue;
        }
        DropLine();
        if (isready) std::printf("readyok\n");
        if (stop) running.stopped = true;
        if (quit) running.quitting = true;
    }
}

// Nothing but the GUI can end an infinite search; a GUI that has gone
// cannot.
bool SearchMustEnd() {
    return running.stopped || running.quitting || (running.infinite && InputEnded());
}

// The periodic check's hook while a search runs.
void LookAtInput() {
    if (running.nodeLimit && searchNodes >= running.nodeLimit) timeUp = 1;
    ReadInput(0);
    AnswerUrgentLines();
    if (SearchMustEnd()) timeUp = 1;
}

// An infinite search that ended by itself (a mate, the depth) keeps its
// move until "stop".
void WaitForStop() {
    while (!SearchMustEnd()) {
        ReadInput(-1);
        AnswerUrgentLines();
    }
}

void Go(char** words, int n) {
    GoRequest go = ReadGo(words, n);
    SetBudget(go);
    running = RunningSearch{go.infinite, uint64_t(go.nodes > 0 ? go.nodes : 0), false, false};
    // Analysis wants the search's own verdict, never a book move.
    bookMovesOn = ownBook && !go.infinite;
    ReadHeldLinesAgain();
    int depth = go.depth > 0 ? int(Clamp(go.depth, 1, MAX_ITERATION_DEPTH)) : MAX_ITERATION_DEPTH;
    SearchResult result;
    int found = SearchMove(&result, depth);
    if (go.infinite) WaitForStop();
    char text[8];
    std::printf("bestmove %s\n", found ? MoveToStr(result.words[CHOSEN_MOVE_WORD], text) : "0000");
    running.nodeLimit = 0;
}

// "info depth D score cp C|mate M time MS nodes N nps R pv ...": one
// for each new best root move.
void PrintInfo(int depth, int score, uint64_t nodes, const MoveWord* line) {
    uint32_t ms = GetTickCount() - uint32_t(searchStart) * 10;
    uint64_t nps = nodes * 1000 / (ms > 0 ? ms : 1);
    char scoreText[32];
    if (score > MATE_BOUND || score < -MATE_BOUND) {
        int plies = MATED_SCORE - (score > 0 ? score : -score);
        int moves = (plies + 1) / 2 > 1 ? (plies + 1) / 2 : 1;
        std::snprintf(scoreText, sizeof scoreText, "mate %d", score > 0 ? moves : -moves);
    } else {
        std::snprintf(scoreText, sizeof scoreText, "cp %d", score / 10);
    }
    char text[INFO_BUFFER_SIZE];
    int length = std::snprintf(
        text, sizeof text, "info depth %d score %s time %u nodes %llu nps %llu pv", depth, scoreText, ms,
        static_cast<unsigned long long>(nodes), static_cast<unsigned long long>(nps));
    for (int i = 0; i < LINE_LENGTH && line[i] != 0 && length < INFO_BUFFER_SIZE - 8; i++) {
        char move[8];
        length +=
            std::snprintf(text + length, sizeof text - size_t(length), " %s", MoveToStr(line[i], move));
    }
    std::printf("%s\n", text);
}

// ---------------------------------------------------------------------------
// The command loop.

void NoteOverlongLine() {
    std::printf("info string input line longer than %d bytes left out\n", INPUT_BUFFER_SIZE);
}

void AnswerUci() {
    std::printf("id name Vintrel\n");
    std::printf("id author the Vintrel authors\n");
    PrintOptions();
    std::printf("uciok\n");
}

}  // namespace

bool IsUciSwitch(const char* line) { return FirstWordIs(line, int(std::strlen(line)), "uci"); }

void StartUciMode() {
    overlongLineHook = NoteOverlongLine;
    clockCheckHook = LookAtInput;
    statusLineHook = PrintInfo;
    ownBook = true;
    learningOn = true;
    lastGame.known = false;
}

bool HandleUciLine(char* line) {
    static char* words[MAX_WORDS];
    int n = SplitWords(line, words, MAX_WORDS);
    if (n == 0) return true;
    const char* command = words[0];
    if (Is(command, "quit")) return false;
    if (Is(command, "isready")) {
        std::printf("readyok\n");
    } else if (Is(command, "uci")) {
        AnswerUci();
    } else if (Is(command, "position")) {
        SetUpPosition(words, n);
    } else if (Is(command, "go")) {
        Go(words, n);
        if (running.quitting) return false;
    } else if (Is(command, "setoption")) {
        SetOption(words, n);
    } else if (Is(command, "ucinewgame")) {
        InitNewGame();
        lastGame.known = false;
    } else if (Is(command, "stop") || Is(command, "ponderhit") || Is(command, "debug") ||
               Is(command, "register")) {
        // Nothing runs to stop, the engine never ponders, and it has no debug mode or registration.
    } else {
        std::printf("info string unknown command '%s'\n", command);
    }
    return true;
}

void PlayUci() {
    StartUciMode();
    AnswerUci();
    static char line[INPUT_BUFFER_SIZE + 1];
    while (NextLine(line, 0)) {
        if (!HandleUciLine(line)) break;
    }
}
