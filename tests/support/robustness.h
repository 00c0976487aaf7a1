// What the robustness tests share: every mode of evaluation, calls with an
// explicit element count, the set of results an evaluation may return, and
// whether the build is instrumented by a sanitizer.
#ifndef VELK_TESTS_SUPPORT_ROBUSTNESS_H
#define VELK_TESTS_SUPPORT_ROBUSTNESS_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/evaluate.h"
#include "support/path_lists.h"
#include "velk_eng.h"

// True in a build instrumented by a sanitizer (cmake/Sanitizers.cmake defines
// VELK_SANITIZED; the compilers' own macros catch hand-made builds).
#if defined(VELK_SANITIZED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VELK_TEST_SANITIZED 1
#endif
#endif
#ifndef VELK_TEST_SANITIZED
#define VELK_TEST_SANITIZED 0
#endif

namespace velk_test {

struct Mode {
  const char* label;
  Contour contour;
};

inline Contour WithNodes(int32_t terms, int32_t method) {
  Contour c;
  c.terms = terms;
  c.method = method;
  return c;
}

// Every way of evaluating a chain: the three summation methods, a single
// node, and the closed form (with a method that the closed form never reads).
inline const std::vector<Mode>& AllModes() {
  static const std::vector<Mode> modes = {
      {"direct sum", WithNodes(16, VELK_DIRECT_SUM)},
      {"forward recurrence", WithNodes(16, VELK_FORWARD_RECURRENCE)},
      {"backward recurrence", WithNodes(16, VELK_BACKWARD_RECURRENCE)},
      {"one node", WithNodes(1, VELK_DIRECT_SUM)},
      {"closed form", WithNodes(0, 7)},
  };
  return modes;
}

inline bool IsContour(const Contour& c) { return c.terms > 0; }

// A copy in an allocation of exactly its elements (a vector built from a
// range holds no spare capacity), so that a read past the last element is a
// read past the allocation.
inline PathList Exact(const PathList& list) { return PathList(list.begin(), list.end()); }

inline uint16_t CountOf(const PathList& list) { return static_cast<uint16_t>(list.size()); }

// Evaluate and EvaluateInBatch with an element count of the caller's choice,
// on an exact copy of the list (the copy allocates: not for counted windows).
inline double EvaluateWithCount(const PathList& list, uint16_t count, double time,
                                const Contour& c) {
  return EvaluateCounted(Exact(list), count, time, c, /*reserved=*/-1);
}

inline double EvaluateInBatchWithCount(const PathList& list, uint16_t count, double time,
                                       const Contour& c) {
  return EvaluateInBatchCounted(Exact(list), count, time, c, /*reserved=*/-1);
}

// The results an evaluation may return: a special result (0.0 as positive
// zero), a computed value not below the result floor, or +infinity.  Never a
// value that is not a number, never negative but for the specials.
inline bool IsPermittedResult(double r) {
  if (r == 0.0) return !std::signbit(r);
  if (r == VELK_CLOSED_FORM_UNSUPPORTED || r == VELK_NEGATIVE_TERM_COUNT ||
      r == VELK_MALFORMED_PATH_LIST || r == VELK_ZERO_DISPERSIVITY) {
    return true;
  }
  return r >= VELK_RESULT_FLOOR;  // false for NaN; true for +inf
}

// A result with its bits, for messages about bit-level agreement.
inline std::string Describe(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (bits %016llx)", value,
                static_cast<unsigned long long>(bits));
  return text;
}

}  // namespace velk_test

#endif
