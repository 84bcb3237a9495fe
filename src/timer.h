// The clock, the move time budget and its rules, and the time check of
// the search. The command loops set the budget; the root driver starts the
// search's clock and asks between iterations whether time is left; the
// search runs the periodic check at every node.
#pragma once

#include <atomic>
#include <cstdint>

#include "threads.h"

// Milliseconds from a monotonic clock.
uint32_t GetTickCount();
// The search's clock in centiseconds.
inline int ReadClock() { return int(GetTickCount() / 10); }

// ---------------------------------------------------------------------------
// The budget of the next search, in centiseconds, as the interface set it.

constexpr int DEFAULT_TIME_PER_MOVE = 750;
extern int timePerMove;
// The budget was set by "st": the interface enforces it per move, so the
// search neither stretches it in the opening nor runs up to its edge.
extern bool timeFromSt;

// Sets the budget of the move about to be searched from the engine's clock,
// the increment per move and the moves left to the next control (0 when
// none is due: sudden death, with or without increment); returns it.
int TimeForMove(int clockCs, int incrementCs, int movesToGo);
// A fixed budget per move, as "st" sets it: never exceeded, not stretched.
void SetFixedBudget(int centis);
// The budget after a position set-up: the default, stretched in the
// opening like any budget that did not come from "st".
void ResetBudget();

// The time control the interface named ("level"): moves per session (0:
// the whole game), the session's time and the increment per move.
struct TimeControl {
    bool known = false;
    int movesPerSession = 0;
    int baseCs = 0;
    int incrementCs = 0;
};
extern TimeControl timeControl;
// The moves left in the session for the move of this number (1 for the
// last one before the control); 0 when no control is due.
int SessionMovesToGo(const TimeControl& control, int moveNumber);
// The engine's clock as the interface reported it under a named control.
// GUIs report it before the opponent's move, so the budget is set only when
// the engine's own move comes, from that move's number: SetBudgetForMove,
// which does nothing when no clock was reported since the last one.
void ReportClock(int clockCs);
void SetBudgetForMove(int moveNumber);
// The moves to go that the xboard loop assumes when the interface names no
// control: a control of 40 moves always due, counted from the game ply.
int ClassicMovesToGo(int gamePly, bool blackMode);

// ---------------------------------------------------------------------------
// The clock of the running search.

extern SEARCH_THREAD_STATE uint64_t searchNodes;
extern int searchStart;  // centisecond clock at the start of the search
extern int searchClock;  // centisecond clock at the last time check
extern std::atomic<int> timeUp;
// The budget of this search as set, and the limit at which the periodic
// check stops it: the budget stretched in the opening.
extern int searchBudget;
extern int searchLimit;
// Pondering: the search runs on the opponent's time, without limits,
// until the opponent plays the expected move. PonderHit then starts this
// move's time rules from that moment, the time already spent counting as
// gained: the iterations it went through need not be searched again, and
// a search that pondered for the move's whole budget ends at once.
extern bool pondering;
void PonderHit();
// The limit alone ends the search: every iteration may start (a fixed
// move time that an analysing client wants used to its end).
extern bool searchToLimit;
// The limit is stretched the whole game through, not only in the opening:
// a search whose own rules decide when an iteration may start (the
// modern one's) can run up to twice its budget at any move.
extern bool stretchWholeGame;
// Called at every clock reading of the periodic check (nullptr: nothing).
// A front-end that reads its input while the search runs polls it here;
// setting timeUp ends the search.
extern void (*clockCheckHook)();

// The front-end analyses: every search runs until the interface stops it
// (or a mate or the depth ends it), whatever the budget.
extern bool noSearchLimit;

// Clears the node count and the time-up flag and starts the clock.
void StartSearchClock();
// The limits of a search of the budget at this game ply (held back while
// pondering), or of one that only depth and mates end.
void SetSearchLimits(int gamePly);
void SetUnlimitedSearch();
// Between iterations: whether the time rules let another iteration start
// (stableScore: the last two iterations agreed).
bool MayStartIteration(bool stableScore);
// Centiseconds since the start as of the last clock reading.
inline int ElapsedTime() { return searchClock - searchStart; }

// Clock readings happen on every 4096th node only.
constexpr uint64_t CLOCK_CHECK_MASK = 4095;

// The node count and, every 4096th node, the time check; 1 when the
// search must stop.
inline int PeriodicCheck() {
    searchNodes++;
    if ((searchNodes & CLOCK_CHECK_MASK) == 0 && !timeUp) {
        // A helper leaves the clock and the input to the main thread.
        if (isHelperThread) return ReportHelperNodes(), timeUp;
        searchClock = ReadClock();
        // A tick counter that wrapped restarts the elapsed time at zero.
        if (searchClock < searchStart) searchStart = searchClock;
        if (searchClock - searchStart >= searchLimit) timeUp = 1;
        if (clockCheckHook) clockCheckHook();
    }
    return timeUp;
}

// The periodic check as the root driver runs it between iterations.
int StopSearch();
