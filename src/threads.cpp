/*
 * Runs helper threads beside the calling thread and totals their nodes. Each helper publishes its
 * thread-local count in its own slot, which AllThreadsNodes adds to the caller's live count.
 * StopHelpers must come between two starts, or two running helpers would share a number and a
 * slot.
 */
#include "threads.h"

#include <system_error>
#include <thread>
#include <vector>

#include "timer.h"

int searchThreads = MIN_SEARCH_THREADS;
thread_local constinit bool isHelperThread = false;

namespace {

std::vector<std::thread> helpers;
// Each helper's last reported node count, by its number.
std::atomic<uint64_t> helperNodes[MAX_SEARCH_THREADS];
thread_local constinit int helperNumber = 0;

}  // namespace

int SetSearchThreads(int count) {
    searchThreads = count < MIN_SEARCH_THREADS   ? MIN_SEARCH_THREADS
                    : count > MAX_SEARCH_THREADS ? MAX_SEARCH_THREADS
                                                 : count;
    return searchThreads;
}

void StartHelpers(void (*body)(int helper), int count) {
    for (int i = 0; i < MAX_SEARCH_THREADS; i++) helperNodes[i].store(0, std::memory_order_relaxed);
    for (int number = 1; number <= count && number < MAX_SEARCH_THREADS; number++) {
        try {
            // Captured by value: the thread outlives this loop's number.
            helpers.emplace_back([body, number] {
                isHelperThread = true;
                helperNumber = number;
                body(number);
            });
        } catch (const std::system_error&) {
            // The search runs on the threads it got.
            break;
        }
    }
}

void StopHelpers() {
    if (helpers.empty()) return;
    // Set before joining, so that helpers polling the flag end early.
    timeUp = 1;
    for (std::thread& t : helpers) t.join();
    helpers.clear();
}

// Overwrites the slot with the running count, so repeated reports never add up twice.
void ReportHelperNodes() { helperNodes[helperNumber].store(searchNodes, std::memory_order_relaxed); }

uint64_t AllThreadsNodes() {
    uint64_t total = searchNodes;
    // Slot 0 is skipped because the caller's count is already in; a running helper's slot may lag
    // by up to 4095 nodes.
    for (int i = 1; i < searchThreads; i++) total += helperNodes[i].load(std::memory_order_relaxed);
    return total;
}
