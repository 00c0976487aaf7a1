// Counts the memory allocations made while a piece of code runs.  The C
// allocation functions and operator new are replaced in every executable that
// links allocation_counter.cpp (glibc lets a program define them; these
// forward to its __libc_ functions), so the calls that a shared library makes
// are counted too.  A sanitizer build keeps its own allocator: there the
// counter is not installed and AllocationCounterInstalled() is false.
#ifndef VELK_TESTS_SUPPORT_ALLOCATION_COUNTER_H
#define VELK_TESTS_SUPPORT_ALLOCATION_COUNTER_H

#include <atomic>

namespace velk_test {

extern std::atomic<bool> g_counting;
extern std::atomic<long> g_allocations;

bool AllocationCounterInstalled();

// Counts the allocations made by `body`.
template <class Body>
long AllocationsDuring(Body&& body) {
  g_allocations.store(0);
  g_counting.store(true);
  body();
  g_counting.store(false);
  return g_allocations.load();
}

}  // namespace velk_test

#endif
