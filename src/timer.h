// The clock and the time check between iterations.
#pragma once

#include <cstdint>

// Milliseconds from a monotonic clock.
uint32_t GetTickCount();
// The search's clock in centiseconds.
inline int ReadClock() { return int(GetTickCount() / 10); }
// The node count and time check, run between iterations; 1 when the search
// must stop.
int StopSearch();
