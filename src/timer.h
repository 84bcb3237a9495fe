// The clock and the time check between iterations.
#pragma once

#include <cstdint>

// Milliseconds from a monotonic clock.
uint32_t GetTickCount();
int StopSearch();
