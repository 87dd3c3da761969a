// A steady clock for elapsed times: it never jumps with the wall clock.
#pragma once

#include <cstdint>

// Milliseconds since an arbitrary fixed point (CLOCK_MONOTONIC).
uint64_t XpTickCountMs();
