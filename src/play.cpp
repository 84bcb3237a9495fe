#include "play.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "genmov.h"
#include "hash.h"
#include "input.h"
#include "learn.h"
#include "modern.h"
#include "score.h"
#include "search.h"
#include "timer.h"
#include "utils.h"

namespace {

constexpr int PATH_BUFFER_SIZE = 256;
constexpr int MAX_WORDS = 8;
constexpr int RESIGN_SCORE = -900;
// The status-line score of a move that checkmates at once.
constexpr int MATE_IN_ONE_SHOWN = ShownScore(MATE_IN_ONE_SCORE);
constexpr const char* BOOK_FILE = "Morvex.bk";
constexpr const char* LEARN_FILE = "learnch12.dat";
constexpr const char* DEBUG_FEN = "r4rk1/4Rp2/6p1/1p1p1bNp/p1qP3P/2P1Q3/P4PP1/4R1K1 b - - 0 0";

// Reads a whole number as far as its digits go ("12x" is 12, "x" is 0),
// saturating at the limits of int.
long long ParseNumber(const char* text) {
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (*text - '0');
        if (value > INT_MAX) value = INT_MAX + 1LL;
    }
    value = negative ? -value : value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return value;
}

// "st N": N seconds a move; 5 s for a value that is not positive.
void SetFixedTime(const char* arg) {
    long long seconds = arg ? ParseNumber(arg) : 0;
    long long centis = seconds * 100;
    SetFixedBudget(centis > 0 ? int(centis > INT_MAX ? INT_MAX : centis) : 500);
}

void SetClockTime(const LoopState& state, const char* arg) {
    long long n = arg ? ParseNumber(arg) : -1;
    if (!arg || n < 0) {
        std::fprintf(stderr, "#error time value\n");
        return;
    }
    int clock = int(n);
    // Under "st" the GUI reports the seconds of the move itself; spreading
    // them over a control would leave the move no time at all.
    if (timeFromSt) return;
    if (!timeControl.known) {
        TimeForMove(clock, 0, ClassicMovesToGo(pos.gamePly, state.blackMode));
        return;
    }
    ReportClock(clock);
}

// Reads digits as far as they go into *value (saturating); returns the
// first character after them, or nullptr when there is none.
const char* ReadDigits(const char* text, long long* value) {
    if (*text < '0' || *text > '9') return nullptr;
    long long v = 0;
    for (; *text >= '0' && *text <= '9'; text++) v = v < INT_MAX ? v * 10 + (*text - '0') : v;
    *value = v;
    return text;
}

int Saturated(long long value) { return value > INT_MAX ? INT_MAX : int(value); }

// "level MPS BASE INC": moves per session (0 for the whole game), the
// session's minutes or minutes:seconds, the increment in seconds with an
// optional fraction. A malformed control leaves the previous one.
bool ReadLevel(const char* mpsText, const char* baseText, const char* incText, TimeControl* control) {
    if (!mpsText || !baseText || !incText) return false;
    long long mps, minutes, seconds = 0, whole, fraction = 0;
    const char* end = ReadDigits(mpsText, &mps);
    if (!end || *end) return false;
    end = ReadDigits(baseText, &minutes);
    if (!end) return false;
    if (*end == ':') {
        end = ReadDigits(end + 1, &seconds);
        if (!end) return false;
    }
    if (*end) return false;
    end = ReadDigits(incText, &whole);
    if (!end) return false;
    if (*end == '.') {
        // Centiseconds: two digits of the fraction count, the rest are cut.
        const char* digits = end + 1;
        end = ReadDigits(digits, &fraction);
        if (!end) return false;
        int length = int(end - digits);
        for (int i = length; i < 2; i++) fraction *= 10;
        for (int i = length; i > 2; i--) fraction /= 10;
    }
    if (*end) return false;
    control->known = true;
    control->movesPerSession = Saturated(mps);
    control->baseCs = Saturated(minutes * 6000 + seconds * 100);
    control->incrementCs = Saturated(whole * 100 + fraction);
    return true;
}

void SetLevel(const char* mps, const char* base, const char* inc) {
    if (!ReadLevel(mps, base, inc, &timeControl)) {
        std::fprintf(stderr, "#error: level\n");
        return;
    }
    // A clock control replaces a fixed time per move.
    if (timeFromSt) ResetBudget();
}

// "memory N": the megabytes of both hash tables, within the engine's
// limits; a size the system cannot give leaves the tables as they are.
void SetMemory(const char* arg) {
    long long megabytes = arg ? ParseNumber(arg) : 0;
    if (megabytes < MIN_HASH_MEGABYTES) megabytes = MIN_HASH_MEGABYTES;
    if (megabytes > MAX_HASH_MEGABYTES) megabytes = MAX_HASH_MEGABYTES;
    if (!ResizeHash(int(megabytes)))
        std::fprintf(stderr, "#error: no memory for %lld MB of hash tables, they keep their %d MB\n",
                     megabytes, HashMegabytes());
}

// "cores N": the threads of the search, within the engine's limits.
void SetCores(const char* arg) { SetSearchThreads(arg ? int(ParseNumber(arg)) : MIN_SEARCH_THREADS); }

void PrintMove(MoveWord move) {
    char text[8];
    std::printf("move %s\n", MoveToStr(move, text));
}

char learnPath[PATH_BUFFER_SIZE];

}  // namespace

// What a search taught the engine is in the learn file before the next
// search starts: GUIs kill engines without a "quit" (eboard one
// millisecond after "result"), and crashes and power cuts come unasked.
// A file that cannot be written is said once; the changes stay pending and
// the next write tries again.
void KeepLearning() {
    if (!learningOn || !learnPath[0] || !LearnChangesPending()) return;
    if (SaveLearnTable(learnPath)) return;
    static bool told = false;
    if (!told)
        std::fprintf(stderr, "# cannot keep what the engine learns: %s: %s\n", learnPath,
                     std::strerror(errno));
    told = true;
}

namespace {

void SaveGameLearning(LoopState& state) {
    if (!state.gameSearched) return;
    state.gameSearched = false;
    KeepLearning();
}

// ---------------------------------------------------------------------------
// The input while a search runs.

struct ListeningSearch {
    bool active;
    bool analysis;
    bool dropped;  // a line ended the search: its move is not played
    bool ended;    // the search must end: the lines left wait for the loop
    LoopState* state;
    // Pondering: the search is for the position after this predicted
    // reply, already played on the board; the reply's own text is the hit.
    MoveWord predicted;
    bool hit;
};
ListeningSearch listening;

// Thinking lines are printed until a GUI says "xboard", and after that
// only once it asked for them with "post"; analysis always shows them.
bool postWanted = true;

void ShowThinkingAsWanted() { statusLinesOn = postWanted || (listening.active && listening.analysis); }

enum class LineDuringSearch {
    TAKE,        // handled at once, the search goes on
    MOVE_NOW,    // the search ends and its move is played
    STOP,        // the search ends without a move; the line is handled next
    WAIT,        // kept for the loop, handled after the search
    PONDER_HIT,  // the predicted reply: the search becomes the move's
};

// Commands that neither need the position nor change it.
constexpr const char* TAKEN_DURING_SEARCH[] = {
    "time",   "otim",     "post", "nopost", "hard", "easy", ".",  "xboard", "accepted", "rejected",
    "random", "computer", "name", "rating", "ics",  "hint", "bk", "nps",    "memory",   "cores"};
// Commands that end the game or change the position the search is for
// (and in analysis "exit", with every other line).
constexpr const char* STOPPING_THE_SEARCH[] = {"force", "new",    "result", "setboard",
                                               "undo",  "remove", "quit"};

LineDuringSearch Classify(const char* text, int length, bool analysis) {
    if (length > LINE_BUFFER_SIZE - 2) return LineDuringSearch::WAIT;
    int start = 0;
    while (start < length && (text[start] == ' ' || text[start] == '\n')) start++;
    if (start == length) return LineDuringSearch::TAKE;
    for (const char* word : TAKEN_DURING_SEARCH)
        if (FirstWordIs(text, length, word)) return LineDuringSearch::TAKE;
    for (const char* word : STOPPING_THE_SEARCH)
        if (FirstWordIs(text, length, word)) return LineDuringSearch::STOP;
    // Pondering: the predicted reply is a hit, a ping is answered and "?"
    // ignored (there is no move to make yet); anything else, another move
    // above all, ends the ponder search without a move.
    if (listening.predicted && !listening.hit) {
        char reply[8];
        if (FirstWordIs(text, length, MoveToStr(listening.predicted, reply)))
            return LineDuringSearch::PONDER_HIT;
        return FirstWordIs(text, length, "ping") || FirstWordIs(text, length, "?")
                   ? LineDuringSearch::TAKE
                   : LineDuringSearch::STOP;
    }
    // Analysis has no move to wait for: ping is answered and "?" ignored at
    // once, and anything else (a move above all) restarts it.
    if (analysis)
        return FirstWordIs(text, length, "ping") || FirstWordIs(text, length, "?")
                   ? LineDuringSearch::TAKE
                   : LineDuringSearch::STOP;
    if (FirstWordIs(text, length, "?")) return LineDuringSearch::MOVE_NOW;
    return LineDuringSearch::WAIT;
}

// The periodic check's hook while the xboard loop searches.
void LookAtInput() {
    if (!listening.active) return;
    ReadInput(0);
    const char* text;
    int length;
    while (!listening.ended && UnreadLine(&text, &length)) {
        switch (Classify(text, length, listening.analysis)) {
            case LineDuringSearch::TAKE: {
                char line[LINE_BUFFER_SIZE];
                std::memcpy(line, text, size_t(length));
                line[length] = 0;
                DropLine();
                HandleLine(*listening.state, line);
                break;
            }
            case LineDuringSearch::MOVE_NOW:
                DropLine();
                listening.ended = true;
                break;
            case LineDuringSearch::STOP: listening.dropped = listening.ended = true; break;
            case LineDuringSearch::WAIT: KeepLine(); break;
            case LineDuringSearch::PONDER_HIT:
                DropLine();
                listening.hit = true;
                // The clock reported while pondering sets the move's budget.
                SetBudgetForMove(MoveNumber());
                PonderHit();
                break;
        }
    }
    // A GUI that has gone wants no move.
    if (InputEnded()) listening.dropped = listening.ended = true;
    if (listening.ended) timeUp = 1;
}

// Runs the engine's search on the current position with the loop's input
// in view; returns what SearchMove returned, or -1 when a line ended the
// search and its move is not to be played.
int ListeningSearchMove(LoopState& state, SearchResult* result, bool analysis, MoveWord predicted = 0) {
    listening = ListeningSearch{true, analysis, false, false, &state, predicted, false};
    pondering = predicted != 0;
    ReadHeldLinesAgain();
    ShowThinkingAsWanted();
    int depth = state.depthLimit > 0 && !analysis ? state.depthLimit : MAX_ITERATION_DEPTH;
    int found = SearchMove(result, depth);
    // A ponder search that ended by itself (a mate, the depth, a book
    // move) waits for the opponent's move.
    // The opponent's move may have come with the search's own lines and
    // wait in the held lines, where no new input would wake the loop.
    if (pondering && !listening.ended) LookAtInput();
    while (pondering && !listening.ended) {
        ReadInput(-1);
        LookAtInput();
    }
    if (listening.hit && !listening.dropped) LearnSearchResult(*result);
    pondering = false;
    listening.active = false;
    ShowThinkingAsWanted();
    return listening.dropped ? -1 : found;
}

// "stat01: TIME NODES DEPTH MOVESLEFT TOTALMOVES CURRENTMOVE": where the
// analysis stands; the move is the one searched now, or the best one when
// the search has ended, and none in a position without moves. Before the
// analysis's first search there is none to name yet (a GUI may ask while
// the engine still sizes its tables): no report then, xboard asks again.
void PrintAnalysisStatus() {
    int total = moveListStart[1] - moveListStart[0];
    int elapsed = listening.active ? ReadClock() - searchStart : ElapsedTime();
    MoveWord current = total == 0                          ? 0
                       : listening.active && searchPly > 0 ? pos.gameMoves[pos.gamePly + 1]
                       : treeRoot                          ? treeRoot->move
                                                           : 0;
    if (!current && total > 0) return;
    char text[8] = "";
    if (current) MoveToStr(current, text);
    int left = total - rootMovesSearched;
    std::printf("stat01: %d %llu %d %d %d %s\n", elapsed,
                static_cast<unsigned long long>(AllThreadsNodes()), iterationDepth, left > 0 ? left : 0,
                total, text);
}

// ---------------------------------------------------------------------------
// The engine's moves.

// Plays the searched move, with the resignation rule on the score of the
// last status line; false when the engine resigned instead.
bool PlayOrResign(LoopState& state, const SearchResult& result) {
    MoveWord move = result.words[CHOSEN_MOVE_WORD];
    if (!InsertMoveInGame(move)) return false;
    // A book reply counts as level: the last status line may be one of the
    // game before, which ended in a mate or a lost position.
    int shown = result.fromBook ? 0 : rootScore;
    if (shown > RESIGN_SCORE) {
        state.resignCount = 0;
    } else {
        if (state.resignCount > 1) std::printf("Vintrel thinking about resigning\n");
        if (++state.resignCount == 3) {
            std::printf("Vintrel resigns\n");
            // xboard ends the game on the first of these two lines and
            // ignores the second; PyChess acts on the second only.
            std::printf("computer resigns\n");
            std::printf("resign\n");
            return false;
        }
    }
    PrintMove(move);
    if (shown == MATE_IN_ONE_SHOWN) std::printf("computer mates\n");
    return true;
}

// The move first, so that the clock does not wait for the learn file.
bool PlaySearchedMove(LoopState& state, const SearchResult& result) {
    bool played = PlayOrResign(state, result);
    KeepLearning();
    return played;
}

void Undo();

// With "hard", after each of its moves the engine thinks on the opponent's
// time about the reply its line expects, that reply played on the board.
// The reply itself turns the search into the search of the engine's move
// (which is then played, and pondering goes on); any other line ends it
// without a move, the reply is taken back, and the line is handled next.
void PonderAfter(LoopState& state, MoveWord predicted) {
    while (state.ponder && predicted && !state.forceMode && !state.analyzing) {
        // The reply as the legal move list has it, or none.
        char text[8];
        MoveWord reply;
        if (!StrToMove(MoveToStr(predicted, text), &reply) || reply != predicted) return;
        if (!InsertMoveInGame(predicted)) return;
        SearchResult result;
        int found = ListeningSearchMove(state, &result, false, predicted);
        if (!listening.hit) {
            Undo();
            return;
        }
        if (found <= 0 || !PlaySearchedMove(state, result)) return;
        predicted = result.ponderMove;
    }
}

// The engine's reply to an opponent move.
void AnswerMove(LoopState& state) {
    SetBudgetForMove(MoveNumber());
    state.gameSearched = true;
    SearchResult result;
    if (ListeningSearchMove(state, &result, false) <= 0) return;
    if (PlaySearchedMove(state, result)) PonderAfter(state, result.ponderMove);
}

void Go(LoopState& state) {
    SetBudgetForMove(MoveNumber());
    state.gameSearched = true;
    SearchResult result;
    int found = ListeningSearchMove(state, &result, false);
    if (found < 0) return;
    if (!found || !InsertMoveInGame(result.words[CHOSEN_MOVE_WORD])) {
        std::fprintf(stderr, "#error: %s\n", "go");
        return;
    }
    PrintMove(result.words[CHOSEN_MOVE_WORD]);
    KeepLearning();
    state.forceMode = false;
    PonderAfter(state, result.ponderMove);
}

// One analysis of the current position: no book, no clock, nothing
// learned; it ends when a line changes the position (the loop then starts
// the next) or by itself at a mate or the depth limit, and then waits.
void Analyze(LoopState& state) {
    state.analysisDue = false;
    bool savedBook = bookMovesOn, savedLearning = learningOn;
    bookMovesOn = learningOn = false;
    noSearchLimit = true;
    SearchResult result;
    int found = ListeningSearchMove(state, &result, true);
    noSearchLimit = false;
    bookMovesOn = savedBook;
    learningOn = savedLearning;
    if (found < 0) {
        state.analysisDue = true;
    } else if (found == 0) {
        std::printf(Check() ? "# checkmate: no legal move\n" : "# stalemate: no legal move\n");
    }
}

void Undo() {
    if (pos.gamePly < 1) return;
    MoveWord m = pos.gameMoves[pos.gamePly];
    UnMakeMove(m);
    pos.gameMoves[pos.gamePly] = m;
    searchPly = 0;
    pos.gamePly--;
}

// "remove": the user takes back his last move and the engine's reply.
void Remove() {
    if (pos.gamePly < 2) return;
    Undo();
    Undo();
}

void Redo() {
    if (pos.gamePly >= int(pos.gameMoves[0])) return;
    MoveWord m = pos.gameMoves[pos.gamePly + 1];
    if (m == 0) return;  // never replay an empty entry
    MakeMove(m);
    pos.gamePly++;
    searchPly = 0;
}

// Tries the word as a move of the side to move; answers it unless in force
// mode. Returns false if it is no legal move or the game record is full.
bool OpponentMove(LoopState& state, const char* word) {
    MoveWord move;
    if (!StrToMove(word, &move) || !InsertMoveInGame(move)) return false;
    state.analysisDue = true;
    if (!state.forceMode && !state.analyzing) AnswerMove(state);
    return true;
}

// "sd D": the searches stop at that depth (as well as by the clock) until
// the next game.
void SetDepthLimit(LoopState& state, const char* arg) {
    long long depth = arg ? ParseNumber(arg) : 0;
    if (depth < 1) {
        std::fprintf(stderr, "#error: sd\n");
        return;
    }
    state.depthLimit = int(depth < MAX_ITERATION_DEPTH ? depth : MAX_ITERATION_DEPTH);
}

void NewGame(LoopState& state) {
    SaveGameLearning(state);
    // A variant other than the standard game follows "new" in its own line.
    chess960 = false;
    InitNewGame();
    state.depthLimit = 0;
}

// "variant fischerandom": the game is Chess960, from the standard start
// (one of its positions) until the GUI sets up the game's own start.
void SetVariant(const char* arg) {
    if (arg && (std::strcmp(arg, "fischerandom") == 0 || std::strcmp(arg, "normal") == 0)) {
        chess960 = std::strcmp(arg, "fischerandom") == 0;
        InitNewGame();
        return;
    }
    std::fprintf(stderr, "#error: variant\n");
}

// "hard" and "easy": pondering on and off; "easy" ends a ponder search
// under way without a move.
void SetPondering(LoopState& state, bool on) {
    state.ponder = on;
    if (!on && listening.active && listening.predicted && !listening.hit)
        listening.dropped = listening.ended = true;
}

// "option MultiPV=N": the lines shown at each depth; "option
// Search=MODE": the search mode of the next searches.
void SetEngineOption(const char* arg) {
    constexpr char MULTI_PV[] = "MultiPV=";
    constexpr char SEARCH[] = "Search=";
    if (arg && std::strncmp(arg, SEARCH, sizeof SEARCH - 1) == 0) {
        if (!SetSearchModeByName(arg + sizeof SEARCH - 1))
            std::fprintf(stderr, "#error: option %s\n", arg);
        return;
    }
    long long lines = arg && std::strncmp(arg, MULTI_PV, sizeof MULTI_PV - 1) == 0
                          ? ParseNumber(arg + sizeof MULTI_PV - 1)
                          : 0;
    if (lines < 1 || lines > MAX_MULTI_PV) {
        std::fprintf(stderr, "#error: option %s\n", arg ? arg : "");
        return;
    }
    multiPV = int(lines);
}

// The lines after the best one, at the end of each iteration that ran to
// its end (the best one has its status line as it improves).
void PrintOtherLines(int) {
    if (!statusLinesOn) return;
    for (int k = 1; k < pvLineCount; k++)
        PrintStatusLine(pvLines[k].depth, pvLines[k].score, ElapsedTime(), AllThreadsNodes(),
                        pvLines[k].line);
}

void Post(bool wanted) {
    postWanted = wanted;
    ShowThinkingAsWanted();
}

// Interface commands that ask nothing of this engine: the GUI's own
// settings, its answers to the features, and the resources it offers.
constexpr const char* SILENT_COMMANDS[] = {"accepted", "rejected", "random", "computer", "name",
                                           "rating",   "ics",      "otim",   "hint",     "bk",
                                           "nps",      "memory",   "cores",  "?"};

bool IsSilentCommand(const char* word) {
    for (const char* command : SILENT_COMMANDS)
        if (std::strcmp(word, command) == 0) return true;
    return false;
}

bool ComposePath(char* out, const char* dir, const char* file) {
    if (std::strlen(dir) + std::strlen(file) >= PATH_BUFFER_SIZE) return false;
    std::strcpy(out, dir);
    std::strcat(out, file);
    return true;
}

}  // namespace

bool HandleLine(LoopState& state, char* line) {
    // "setboard" takes the raw rest of the line, so keep it before splitting.
    char rest[LINE_BUFFER_SIZE];
    char* nl = std::strchr(line, '\n');
    if (nl) *nl = 0;
    const char* start = line + std::strspn(line, " ");
    const char* after = start + std::strcspn(start, " ");
    std::strcpy(rest, after);

    char* words[MAX_WORDS];
    int n = 0;
    for (char* p = line; n < MAX_WORDS;) {
        while (*p == ' ') p++;
        if (!*p) break;
        words[n++] = p;
        while (*p && *p != ' ') p++;
        if (*p) *p++ = 0;
    }
    if (n == 0) return true;
    const char* word = words[0];
    const char* arg = n > 1 ? words[1] : nullptr;
    auto is = [word](const char* command) { return std::strcmp(word, command) == 0; };

    if (is("quit")) return false;
    if (is("st")) return SetFixedTime(arg), true;
    if (is("sd")) return SetDepthLimit(state, arg), true;
    if (is("white")) return true;
    if (is("black")) return state.blackMode = true, true;
    if (is("time")) return SetClockTime(state, arg), true;
    if (is("score")) {
        InitEvaluate();
        std::printf("# %d\n", Evaluate(-1000000, 1000000));
        return true;
    }
    if (is("force")) return state.forceMode = true, true;
    if (is("result")) {
        state.forceMode = true;
        SaveGameLearning(state);
        return true;
    }
    if (is("undo")) return Undo(), state.analysisDue = true, true;
    if (is("redo")) return Redo(), state.analysisDue = true, true;
    if (is("remove")) return Remove(), state.analysisDue = true, true;
    if (is("level")) return SetLevel(arg, n > 2 ? words[2] : nullptr, n > 3 ? words[3] : nullptr), true;
    if (is("new")) return NewGame(state), state.analysisDue = true, true;
    if (is("variant")) return SetVariant(arg), state.analysisDue = true, true;
    if (is("memory")) return SetMemory(arg), true;
    if (is("cores")) return SetCores(arg), true;
    if (is("protover")) {
        std::printf(
            "feature ping=1 setboard=1 analyze=1 sigint=0 sigterm=0 myname=\"Vintrel\" "
            "option=\"MultiPV -spin 1 1 %d\" option=\"Search -combo classic /// modern\" time=1 "
            "colors=1 memory=1 smp=1 variants=\"normal,fischerandom\" done=1\n",
            MAX_MULTI_PV);
        return true;
    }
    if (is("ping")) return std::printf(arg ? "pong %s\n" : "pong\n", arg), true;
    if (is("xboard")) return Post(false), true;
    if (is("post")) return Post(true), true;
    if (is("nopost")) return Post(false), true;
    if (is("analyze")) return state.analyzing = state.analysisDue = true, true;
    if (is("exit")) {
        if (state.analyzing) state.forceMode = true;
        state.analyzing = false;
        return true;
    }
    if (is(".")) {
        if (state.analyzing) PrintAnalysisStatus();
        return true;
    }
    if (is("hard")) return SetPondering(state, true), true;
    if (is("easy")) return SetPondering(state, false), true;
    if (is("option")) return SetEngineOption(arg), true;
    if (IsSilentCommand(word)) return true;
    if (is("deb") && InitGame(DEBUG_FEN)) return state.analysisDue = true, true;
    if (is("setboard") && rest[std::strspn(rest, " ")] && InitGame(rest))
        return state.analysisDue = true, true;
    if (OpponentMove(state, word)) return true;
    if (is("go")) return Go(state), true;
    std::fprintf(stderr, "#error: %s\n", word);
    return true;
}

void StartPlay(const char* programDir) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    // The GUI interrupts and terminates engines with signals; this engine
    // ends only on "quit" or the end of input, and writes what is left of
    // its learning then.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);

    InitAllVar();
    InitNewGame();
    // A directory too long for a path falls back to the working directory.
    char bookPath[PATH_BUFFER_SIZE];
    if (!ComposePath(bookPath, programDir, BOOK_FILE)) std::strcpy(bookPath, BOOK_FILE);
    if (!ComposePath(learnPath, programDir, LEARN_FILE)) std::strcpy(learnPath, LEARN_FILE);
    if (!LoadLearnTable(learnPath)) ReadLibFile(bookPath);

    // done=1 only in the answer to "protover": a GUI answers every done=1
    // with a new game, which could arrive while the game is under way.
    std::printf("feature time=1 setboard=1\n");
}

bool ReadCommandLine(char line[LINE_BUFFER_SIZE]) { return NextLine(line, LINE_BUFFER_SIZE - 2); }

void PlayWinBoard(char firstLine[LINE_BUFFER_SIZE]) {
    LoopState state;
    clockCheckHook = LookAtInput;
    iterationDoneHook = PrintOtherLines;
    chess960Castling = CastlingNotation::CASTLING_SAN;
    bool more = HandleLine(state, firstLine);
    char line[LINE_BUFFER_SIZE];
    while (more) {
        // The lines that came meanwhile first: they may change the position.
        if (state.analyzing && state.analysisDue && !LineWaiting()) Analyze(state);
        if (!ReadCommandLine(line)) break;
        more = HandleLine(state, line);
    }
}

void EndPlay() { KeepLearning(); }
