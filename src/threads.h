// The threads of a search. The main thread (the one that reads the
// protocol) runs the search the engine has always run; with more threads
// configured, helpers run the same iterative deepening on the same root
// beside it, at varied depths, and meet it only in the shared hash tables:
// what they store cuts and orders the main thread's search. The main thread
// alone reads the clock and the input, prints status lines, chooses the move
// and learns; the learn table is only read while the helpers run.
//
// Everything a searching thread changes as it searches is its own: the
// position and its game record, the move stack, the search control values,
// the search tree, the root records, the ordering tables, the evaluation's
// tables, maps and value table, and the node count. Those variables, and
// only those, are declared SEARCH_THREAD_STATE; every thread starts with a
// zeroed set of them, and a helper copies the position it searches from the
// main thread's. The rest of the process-wide state (hash tables, learn
// table, keys, options, clock budget) is shared.
#pragma once

#include <atomic>
#include <cstdint>

#define SEARCH_THREAD_STATE thread_local constinit

constexpr int MIN_SEARCH_THREADS = 1;
constexpr int MAX_SEARCH_THREADS = 256;

// The threads each search runs on, the main thread included.
extern int searchThreads;
// Clamps to the limits above; returns the count set.
int SetSearchThreads(int count);

// True in a helper thread: it leaves the clock, the input and the status
// lines to the main thread.
extern thread_local constinit bool isHelperThread;

// Starts count helpers for a search, each running body with its number, 1
// and up; fewer when the system refuses a thread. Every search calls it,
// with none when it runs alone, so that no helper's count from an earlier
// search is left in the total.
void StartHelpers(void (*body)(int helper), int count);
// Stops the helpers through the search's stop flag and waits for every one
// of them to end; nothing when none runs.
void StopHelpers();
// Called by a helper at its clock-check nodes and at its end: its node
// count becomes part of the search's total.
void ReportHelperNodes();
// The nodes of the running (or last) search on all its threads.
uint64_t AllThreadsNodes();
