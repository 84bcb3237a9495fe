#include "timer.h"

#include <chrono>
#include <climits>

int timePerMove = DEFAULT_TIME_PER_MOVE;
bool timeFromSt = false;

uint64_t searchNodes;
int searchStart;
int searchClock;
int timeUp;
int searchBudget;
int searchLimit;
void (*clockCheckHook)() = nullptr;

namespace {

// Kept back from a budget set by "st": the clock is read only every 4096
// nodes, and the interface counts the reading of the move and the sending
// of the reply against the same seconds.
constexpr int ST_MARGIN = 5;
// The budget is stretched this many game plies from the start.
constexpr int OPENING_PLIES = 60;
// Below this per move the engine only checks the obvious: the search stops
// at its first clock reading.
constexpr int ZERO_BUDGET_BELOW = 250;
// Above this per move a long session is spread over 40 moves instead.
constexpr int LONG_BUDGET_ABOVE = 4000;
constexpr int CLASSIC_MOVES = 40;
// Never plan to use the whole clock: leave a tenth of it, and at least
// half a second, for the moves' transport and the search's overrun.
constexpr int MIN_CLOCK_RESERVE = 50;

int ClockCap(int clockCs) {
    int reserve = clockCs / 10 > MIN_CLOCK_RESERVE ? clockCs / 10 : MIN_CLOCK_RESERVE;
    return clockCs - reserve > 0 ? clockCs - reserve : 0;
}

// The limit of one search of the given budget.
int StretchedBudget(int budget, int gamePly) {
    if (timeFromSt) return budget - (budget / 10 < ST_MARGIN ? budget / 10 : ST_MARGIN);
    if (gamePly < OPENING_PLIES) return budget > INT_MAX / 2 ? INT_MAX : 2 * budget;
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
    (void)incrementCs;
    int m = movesToGo > 0 ? movesToGo : CLASSIC_MOVES;
    int t = clockCs / m;
    int budget = t < ZERO_BUDGET_BELOW ? 0 : t > LONG_BUDGET_ABOVE ? clockCs / CLASSIC_MOVES : t;
    int cap = ClockCap(clockCs);
    timePerMove = budget < cap ? budget : cap;
    timeFromSt = false;
    return timePerMove;
}

void SetFixedBudget(int centis) {
    timePerMove = centis;
    timeFromSt = true;
}

void ResetBudget() { timePerMove = DEFAULT_TIME_PER_MOVE; }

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
    searchBudget = timePerMove;
    searchLimit = StretchedBudget(timePerMove, gamePly);
}

void SetUnlimitedSearch() { searchBudget = searchLimit = INT_MAX; }

bool MayStartIteration(bool stableScore) {
    // Twice the elapsed time: a new iteration takes about as long as all
    // the ones before it.
    int e2 = 2 * ElapsedTime();
    if (e2 > searchLimit) return false;
    // A stable score and more than half the budget gone.
    if (stableScore && searchBudget < e2) return false;
    return true;
}

int StopSearch() { return PeriodicCheck(); }
