#include "uci.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "genmov.h"
#include "hash.h"
#include "input.h"
#include "modern.h"
#include "play.h"
#include "search.h"
#include "timer.h"
#include "utils.h"

namespace {

constexpr int MAX_WORDS = INPUT_BUFFER_SIZE / 2;
constexpr int INFO_BUFFER_SIZE = 1024;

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
// The GUI sends "go ponder" only with it on; the engine thinks on the
// opponent's time whenever it is asked to.
bool ponderOption = false;

struct CheckOption {
    const char* name;
    bool* value;
    bool initial;
};
// Learning is the search's own switch: it also decides whether the learn
// file is written at the end.
// UCI_Chess960 (the protocol's own name) makes the game Chess960: castling
// is read and written as the king taking its own rook.
const CheckOption CHECK_OPTIONS[] = {{"OwnBook", &ownBook, true},
                                     {"Learning", &learningOn, true},
                                     {"Ponder", &ponderOption, false},
                                     {"UCI_Chess960", &chess960, false}};

// The lines to show, and the sizes every match runner sets: the hash
// tables' megabytes and the search's threads. Set tells whether the value
// was taken.
struct SpinOption {
    const char* name;
    int defaultValue, min, max;
    bool (*set)(int value);
};

bool SetHashOption(int megabytes) {
    if (ResizeHash(megabytes)) return true;
    std::printf("info string no memory for %d MB of hash tables: they keep their %d MB\n", megabytes,
                HashMegabytes());
    return false;
}

bool SetThreadsOption(int threads) { return SetSearchThreads(threads), true; }

bool SetMultiPVOption(int lines) { return multiPV = lines, true; }

const SpinOption SPIN_OPTIONS[] = {
    {"MultiPV", 1, 1, MAX_MULTI_PV, SetMultiPVOption},
    {"Hash", DEFAULT_HASH_MEGABYTES, MIN_HASH_MEGABYTES, MAX_HASH_MEGABYTES, SetHashOption},
    {"Threads", MIN_SEARCH_THREADS, MIN_SEARCH_THREADS, MAX_SEARCH_THREADS, SetThreadsOption},
};

void PrintOptions() {
    for (const CheckOption& o : CHECK_OPTIONS)
        std::printf("option name %s type check default %s\n", o.name, o.initial ? "true" : "false");
    for (const SpinOption& o : SPIN_OPTIONS)
        std::printf("option name %s type spin default %d min %d max %d\n", o.name, o.defaultValue, o.min,
                    o.max);
    std::printf("option name Search type combo default %s", SEARCH_MODE_NAMES[SEARCH_CLASSIC]);
    for (const char* mode : SEARCH_MODE_NAMES) std::printf(" var %s", mode);
    std::printf("\n");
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
    for (const SpinOption& o : SPIN_OPTIONS) {
        if (strcasecmp(name, o.name) != 0) continue;
        long long v;
        if (ReadNumber(value, &v) && v >= o.min && v <= o.max)
            o.set(int(v));
        else
            std::printf("info string option %s takes a whole number from %d to %d, not '%s'\n", o.name,
                        o.min, o.max, value);
        return;
    }
    if (strcasecmp(name, "Search") == 0) {
        if (!SetSearchModeByName(value))
            std::printf("info string option Search takes classic or modern, not '%s'\n", value);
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
    bool ponder = false;
    bool searchMoves = false;  // the root moves are restricted
};

struct RunningSearch {
    bool infinite;
    bool ponderHit;      // a "go ponder" became the search of the move
    uint64_t nodeLimit;  // 0: none
    bool stopped;        // "stop" was read
    bool quitting;       // "quit" was read
};
RunningSearch running;

long long Clamp(long long value, long long low, long long high) {
    return value < low ? low : value > high ? high : value;
}

// "searchmoves m1 m2 ...": the legal moves from words[from] on, up to the
// first word that is none; returns the index of that word.
int ReadSearchMoves(char** words, int from, int n) {
    rootMoveFilterCount = 0;
    int i = from;
    for (; i < n && rootMoveFilterCount < MAX_ROOT_MOVES; i++) {
        MoveWord m;
        if (!StrToMove(words[i], &m)) break;
        rootMoveFilter[rootMoveFilterCount++] = m;
    }
    return i;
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
    rootMoveFilterCount = 0;
    for (int i = 1; i < n; i++) {
        if (Is(words[i], "infinite")) {
            go.infinite = true;
            continue;
        }
        if (Is(words[i], "ponder")) {
            go.ponder = true;
            continue;
        }
        if (Is(words[i], "searchmoves")) {
            i = ReadSearchMoves(words, i + 1, n) - 1;
            go.searchMoves = rootMoveFilterCount > 0;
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
// time or another limit it is the engine's default budget. A move time is
// searched to its end, less the margin of a fixed time a move.
void SetBudget(const GoRequest& go) {
    int side = pos.side;
    searchToLimit = false;
    if (go.infinite) {
        SetFixedBudget(INT_MAX);
    } else if (go.moveTime >= 0) {
        SetFixedBudget(int(Clamp(go.moveTime / 10, 0, INT_MAX)));
        searchToLimit = true;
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

// The book answers only a game's move, a go that carries a clock: an
// analysing client that asks for a depth, a node count, a move time, an
// endless search or chosen moves wants the search's own verdict.
bool BookMayAnswer(const GoRequest& go) {
    bool clock = go.clock[WHITE] >= 0 || go.clock[BLACK] >= 0;
    return clock && !go.infinite && go.moveTime < 0 && go.depth <= 0 && go.nodes <= 0 && !go.searchMoves;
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
        bool hit = FirstWordIs(line, length, "ponderhit");
        if (!isready && !stop && !quit && !hit) {
            KeepLine();
            continue;
        }
        DropLine();
        if (isready) std::printf("readyok\n");
        if (stop) running.stopped = true;
        if (quit) running.quitting = true;
        if (hit && pondering) {
            PonderHit();
            running.ponderHit = true;
        }
    }
}

// Nothing but the GUI can end an infinite or pondering search; a GUI that
// has gone cannot.
bool SearchMustEnd() {
    return running.stopped || running.quitting || ((running.infinite || pondering) && InputEnded());
}

// The periodic check's hook while a search runs. A node limit counts from
// the ponderhit on: pondering knows no limit.
void LookAtInput() {
    if (!pondering && running.nodeLimit && AllThreadsNodes() >= running.nodeLimit) timeUp = 1;
    ReadInput(0);
    AnswerUrgentLines();
    if (SearchMustEnd()) timeUp = 1;
}

// A search that ended by itself (a mate, the depth) keeps its move until
// "stop" when it is infinite, until "ponderhit" or "stop" while it ponders.
void WaitForStop() {
    // A "stop" may have come with the "go" and wait in the held lines,
    // where no new input would wake the loop.
    if (running.infinite || pondering) AnswerUrgentLines();
    while (!SearchMustEnd() && (running.infinite || pondering)) {
        ReadInput(-1);
        AnswerUrgentLines();
    }
}

uint32_t SearchMilliseconds() { return GetTickCount() - uint32_t(searchStart) * 10; }

// The permille of hash entries this search has filled, from a sample at
// the start of both tables (the keys spread the entries evenly).
int HashFull() {
    if (runMode == SEARCH_MODERN) return ModernHashFull();
    int used = 0;
    for (int side = WHITE; side <= BLACK; side++)
        for (int i = 0; i < HASHFULL_SAMPLE_ENTRIES; i++)
            used += LoadRelaxed(hashTable[side][i].bound) != BOUND_EMPTY;
    return used;
}

// "cp C", or "mate N": the moves to the mate the score announces.
void ScoreText(int score, char* text, size_t size) {
    int moves = MateMoves(score);
    if (moves != 0)
        std::snprintf(text, size, "mate %d", moves);
    else
        std::snprintf(text, size, "cp %d", score / 10);
}

// "info depth D seldepth S [multipv K] score cp C|mate M [lowerbound] time
// MS nodes N nps R hashfull H pv ...".
void PrintLine(int depth, int multipv, int score, bool lowerBound, const MoveWord* line) {
    uint32_t ms = SearchMilliseconds();
    uint64_t nodes = AllThreadsNodes();
    uint64_t nps = nodes * 1000 / (ms > 0 ? ms : 1);
    char scoreText[32];
    ScoreText(score, scoreText, sizeof scoreText);
    char multipvText[24] = "";
    if (multipv > 0) std::snprintf(multipvText, sizeof multipvText, " multipv %d", multipv);
    char text[INFO_BUFFER_SIZE];
    int length =
        std::snprintf(text, sizeof text,
                      "info depth %d seldepth %d%s score %s%s time %u nodes %llu nps %llu "
                      "hashfull %d pv",
                      depth, selDepth > depth ? selDepth : depth, multipvText, scoreText,
                      lowerBound ? " lowerbound" : "", ms, static_cast<unsigned long long>(nodes),
                      static_cast<unsigned long long>(nps), HashFull());
    for (int i = 0; i < LINE_LENGTH && line[i] != 0 && length < INFO_BUFFER_SIZE - 8; i++) {
        char move[8];
        length +=
            std::snprintf(text + length, sizeof text - size_t(length), " %s", MoveToStr(line[i], move));
    }
    std::printf("%s\n", text);
}

// The "multipv" word, wanted only when more than one line is shown.
int LineNumber(int k) { return multiPV > 1 ? k : 0; }

// One line for each new best root move.
void PrintInfo(int depth, int score, uint64_t, const MoveWord* line) {
    PrintLine(depth, LineNumber(1), score, false, line);
}

// The lines of each iteration that ran to its end.
void PrintIteration(int) {
    for (int k = 0; k < pvLineCount; k++)
        PrintLine(pvLines[k].depth, LineNumber(k + 1), pvLines[k].score, pvLines[k].lowerBound,
                  pvLines[k].line);
}

// The root move being searched, once the search has run a second.
constexpr uint32_t CURRMOVE_AFTER_MS = 1000;
void PrintRootMove(MoveWord move, int number) {
    if (SearchMilliseconds() < CURRMOVE_AFTER_MS) return;
    char text[8];
    std::printf("info depth %d currmove %s currmovenumber %d\n", iterationDepth, MoveToStr(move, text),
                number);
}

// Just before "bestmove": the depth, nodes and time the search ended with,
// and the line of the move it plays.
void PrintFinalInfo(const SearchResult& result) {
    MoveWord chosen = result.words[CHOSEN_MOVE_WORD];
    // The move of an iteration cut short is the one its record holds, at
    // the depth that found it; the other lines are of the last iteration.
    if (multiPV > 1 && pvLineCount > 0 && pvLines[0].line[0] == chosen) return PrintIteration(0);
    const RootRecord& record = RootRecordOf(chosen);
    PrintLine(record.depth, LineNumber(1), record.value, false, record.line);
}

void Go(char** words, int n) {
    GoRequest go = ReadGo(words, n);
    SetBudget(go);
    running = RunningSearch{go.infinite, false, uint64_t(go.nodes > 0 ? go.nodes : 0), false, false};
    pondering = go.ponder;
    bookMovesOn = ownBook && BookMayAnswer(go);
    ReadHeldLinesAgain();
    int depth = go.depth > 0 ? int(Clamp(go.depth, 1, MAX_ITERATION_DEPTH)) : MAX_ITERATION_DEPTH;
    SearchResult result;
    int found = SearchMove(&result, depth);
    WaitForStop();
    // A ponder search that "stop" ended was for a move the opponent did
    // not play: it learns nothing.
    if (found && running.ponderHit) LearnSearchResult(result);
    if (found && !result.fromBook && statusLinesOn) PrintFinalInfo(result);
    char text[8], reply[8];
    if (!found)
        std::printf("bestmove 0000\n");
    else if (result.ponderMove)
        std::printf("bestmove %s ponder %s\n", MoveToStr(result.words[CHOSEN_MOVE_WORD], text),
                    MoveToStr(result.ponderMove, reply));
    else
        std::printf("bestmove %s\n", MoveToStr(result.words[CHOSEN_MOVE_WORD], text));
    KeepLearning();
    running.nodeLimit = 0;
    pondering = false;
    searchToLimit = false;
    rootMoveFilterCount = 0;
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
    iterationDoneHook = PrintIteration;
    rootMoveHook = PrintRootMove;
    for (const CheckOption& o : CHECK_OPTIONS) *o.value = o.initial;
    chess960Castling = CastlingNotation::KING_TAKES_ROOK;
    searchMode = SEARCH_CLASSIC;
    // The table sizes and threads are the process's, set before any line.
    multiPV = 1;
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
        // Nothing runs to stop or to turn into the search of the move (a
        // ponderhit after the search's end), and the engine has no debug
        // mode or registration.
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
