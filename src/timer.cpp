#include "timer.h"

#include <chrono>
#include <climits>

int timePerMove = DEFAULT_TIME_PER_MOVE;
bool timeFromSt = false;
TimeControl timeControl;

SEARCH_THREAD_STATE uint64_t searchNodes{};
int searchStart;
int searchClock;
std::atomic<int> timeUp;
int searchBudget;
int searchLimit;
void (*clockCheckHook)() = nullptr;
bool noSearchLimit = false;
bool pondering = false;
bool searchToLimit = false;
bool stretchWholeGame = false;

namespace {

// The most a search may use of the clock that set the budget, stretching
// included; none when the budget did not come from a clock.
int budgetCap = INT_MAX;
// The clock reported for the engine's next move, or -1.
int reportedClock = -1;
// The game ply of the running search, for the limits it sets when a
// ponder search becomes the search of the move.
int searchGamePly;

// Kept back from a budget set by "st": the clock is read only every 4096
// nodes, and the interface counts the reading of the move and the sending
// of the reply against the same seconds.
constexpr int ST_MARGIN = 5;
// The budget is stretched this many game plies from the start.
constexpr int OPENING_PLIES = 60;
// Below this per move a session without increment leaves the engine only
// the obvious: the search stops at its first clock reading.
constexpr int ZERO_BUDGET_BELOW = 250;
// Above this per move the clock is spread as if 40 moves were due.
constexpr int LONG_BUDGET_ABOVE = 4000;
constexpr int CLASSIC_MOVES = 40;
// Sudden death: the clock is spread as if this many moves were still to
// play, whatever the move number, so it shrinks by a steady fraction. Under
// xboard against phalanx at 2 minutes a game, 30 left the engine 32 s of
// its 120 before move 40 and 16 s at move 68, 40 left it 45 s at move 40;
// at 1 minute + 1 s its clock stayed above 24 s of 60 up to move 35 with
// 30. Games there last 25 to 70 moves: 30 spends most of the clock in the
// middle game and still keeps a quarter of it for the rest.
constexpr int SUDDEN_DEATH_MOVES = 30;
// The part of the increment a move may spend on top of its share of the
// clock; the rest builds the clock up.
constexpr int INCREMENT_SPENT_NUM = 3;
constexpr int INCREMENT_SPENT_DEN = 4;
// Never plan to use the whole clock: leave a tenth of it, and at least
// half a second, for the moves' transport and the search's overrun.
constexpr int MIN_CLOCK_RESERVE = 50;
// On the last move before a control the share is the whole clock: keep a
// third of it, and at least a second. The GUI's own delays on a loaded
// machine come on top of the search's overrun: under PyChess, with half a
// second kept, 7 of 23 controls were reached with less than a second left.
constexpr int LAST_MOVE_RESERVE = 100;
constexpr int LAST_MOVE_RESERVE_DIVISOR = 3;

int ClockCap(int clockCs, int movesToGo) {
    bool lastMove = movesToGo == 1;
    int part = clockCs / (lastMove ? LAST_MOVE_RESERVE_DIVISOR : 10);
    int least = lastMove ? LAST_MOVE_RESERVE : MIN_CLOCK_RESERVE;
    int reserve = part > least ? part : least;
    return clockCs - reserve > 0 ? clockCs - reserve : 0;
}

// The limit of one search of the given budget.
int StretchedBudget(int budget, int gamePly) {
    if (timeFromSt) return budget - (budget / 10 < ST_MARGIN ? budget / 10 : ST_MARGIN);
    if (gamePly < OPENING_PLIES || stretchWholeGame) return budget > INT_MAX / 2 ? INT_MAX : 2 * budget;
    return budget;
}

}  // namespace

uint32_t GetTickCount() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---------------------------------------------------------------------------
// The budget.

int TimeForMove(int clockCs, int incrementCs, int movesToGo) {
    int clock = clockCs > 0 ? clockCs : 0;
    int increment = incrementCs > 0 ? incrementCs : 0;
    int share = clock / (movesToGo > 0 ? movesToGo : SUDDEN_DEATH_MOVES);
    if (share > LONG_BUDGET_ABOVE)
        share = clock / CLASSIC_MOVES;
    else if (share < ZERO_BUDGET_BELOW && movesToGo > 0 && increment == 0)
        share = 0;
    long long spent = 1LL * increment * INCREMENT_SPENT_NUM / INCREMENT_SPENT_DEN;
    long long budget = share + spent;
    budgetCap = ClockCap(clock, movesToGo);
    timePerMove = int(budget < budgetCap ? budget : budgetCap);
    timeFromSt = false;
    return timePerMove;
}

void SetFixedBudget(int centis) {
    timePerMove = centis;
    timeFromSt = true;
    budgetCap = INT_MAX;
    reportedClock = -1;
}

void ResetBudget() {
    timePerMove = DEFAULT_TIME_PER_MOVE;
    timeFromSt = false;
    budgetCap = INT_MAX;
    reportedClock = -1;
}

void ReportClock(int clockCs) { reportedClock = clockCs > 0 ? clockCs : 0; }

void SetBudgetForMove(int moveNumber) {
    if (reportedClock < 0) return;
    TimeForMove(reportedClock, timeControl.incrementCs, SessionMovesToGo(timeControl, moveNumber));
    reportedClock = -1;
}

int SessionMovesToGo(const TimeControl& control, int moveNumber) {
    int mps = control.movesPerSession;
    if (mps <= 0) return 0;
    int n = moveNumber > 0 ? moveNumber : 1;
    return mps - (n - 1) % mps;
}

int ClassicMovesToGo(int gamePly, bool blackMode) {
    if (blackMode) return CLASSIC_MOVES - (((gamePly - 2) / 2) % 38);
    return CLASSIC_MOVES - ((gamePly / 2) % CLASSIC_MOVES);
}

// ---------------------------------------------------------------------------
// The clock of the running search.

void StartSearchClock() {
    searchClock = searchStart = ReadClock();
    searchNodes = 0;
    timeUp = 0;
}

void SetSearchLimits(int gamePly) {
    searchGamePly = gamePly;
    if (noSearchLimit || pondering) return SetUnlimitedSearch();
    searchBudget = timePerMove;
    int limit = StretchedBudget(timePerMove, gamePly);
    searchLimit = limit < budgetCap ? limit : budgetCap;
}

// The budget is the one set now: the clock reported while the search
// pondered counts.
void PonderHit() {
    if (!pondering) return;
    pondering = false;
    SetSearchLimits(searchGamePly);
    int spent = ReadClock() - searchStart;
    if (spent < 0) spent = 0;
    // Pondered for the move's whole budget, the search has run as long as
    // the move would have: it is played at once.
    if (spent >= searchBudget) timeUp = 1;
    searchBudget = searchBudget > INT_MAX - spent ? INT_MAX : searchBudget + spent;
    searchLimit = searchLimit > INT_MAX - spent ? INT_MAX : searchLimit + spent;
}

void SetUnlimitedSearch() { searchBudget = searchLimit = INT_MAX; }

bool MayStartIteration(bool stableScore) {
    if (searchToLimit) return ElapsedTime() < searchLimit;
    // Twice the elapsed time: a new iteration takes about as long as all
    // the ones before it.
    int e2 = 2 * ElapsedTime();
    if (e2 > searchLimit) return false;
    // A stable score and more than half the budget gone.
    if (stableScore && searchBudget < e2) return false;
    return true;
}

int StopSearch() { return PeriodicCheck(); }
