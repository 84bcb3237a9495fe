#include "timer.h"

#include <chrono>

#include "search.h"

uint32_t GetTickCount() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int StopSearch() { return PeriodicCheck(); }
