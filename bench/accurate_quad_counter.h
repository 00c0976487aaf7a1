// Counts the engine's quad-precision work from outside it: the benchmark
// executable defines libquadmath's expq itself, counts each call and hands
// it on to libquadmath's own (the dynamic linker binds libvelk.so's
// reference to the executable's definition first).  The quad contour sum
// calls expq once per node (its complex exponential) and once at its end;
// the double paths never call it.  Nothing in the engine is changed.
#ifndef VELK_BENCH_ACCURATE_QUAD_COUNTER_H
#define VELK_BENCH_ACCURATE_QUAD_COUNTER_H

#include <cstdint>

namespace velk_bench {

// Calls of expq since the program started (from every thread).
int64_t QuadExponentials();

// False when the interposition did not take (then the count stays 0).
bool QuadCounterWorks();

}  // namespace velk_bench

#endif
