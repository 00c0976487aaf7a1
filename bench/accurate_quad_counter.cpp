/*
 * Defines expq in place of the library's, adds one to an atomic counter shared by all threads, and
 * forwards the call to the real function.
 */
#include "accurate_quad_counter.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int64_t> quadExponentials{0};

using QuadFunction = __float128 (*)(__float128);

QuadFunction NextExpq() {
  static const QuadFunction next = [] {
    // RTLD_NEXT looks past this definition; calling expq by name here would recurse.
    void* symbol = dlsym(RTLD_NEXT, "expq");
    if (!symbol) {
      std::fprintf(stderr, "quad counter: libquadmath's expq not found\n");
      std::abort();
    }
    return reinterpret_cast<QuadFunction>(symbol);
  }();
  return next;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) __float128 expq(__float128 x) {
  quadExponentials.fetch_add(1, std::memory_order_relaxed);
  return NextExpq()(x);
}

namespace velk_bench {

int64_t QuadExponentials() { return quadExponentials.load(std::memory_order_relaxed); }

bool QuadCounterWorks() {
  // A call through the dynamic symbol, as libvelk.so makes it.
  const auto self = reinterpret_cast<QuadFunction>(dlsym(RTLD_DEFAULT, "expq"));
  if (!self) return false;
  const int64_t before = QuadExponentials();
  // Volatile keeps the argument from being treated as a known constant.
  volatile __float128 one = 1;
  (void)self(one);
  return QuadExponentials() == before + 1;
}

}  // namespace velk_bench
