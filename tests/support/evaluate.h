// Calls of the public entry points with the contour arguments gathered.
#ifndef VELK_TESTS_SUPPORT_EVALUATE_H
#define VELK_TESTS_SUPPORT_EVALUATE_H

#include <cstdint>
#include <vector>

#include "support/path_lists.h"
#include "velk_eng.h"

namespace velk_test {

struct Contour {
  double shift = 0.0;
  double aspect = 1.0;
  double scale = 8.0;
  int32_t method = VELK_DIRECT_SUM;
  int32_t terms = 20;
};

// One chain at one time with an element count of the caller's choice.
inline double EvaluateCounted(const PathList& list, uint16_t count, double time,
                              const Contour& c, int32_t reserved = 0) {
  return Manypath(time, c.shift, c.aspect, c.scale, c.method, c.terms, &count, reserved,
                  list.data());
}

// The same through the batch entry point, as one row and one time.
inline double EvaluateInBatchCounted(const PathList& list, uint16_t count, double time,
                                     const Contour& c, int32_t reserved = 0) {
  double result = -12345.0;
  ManypathArray(&time, c.shift, c.aspect, c.scale, c.method, c.terms, &count, reserved,
                list.data(), 1, 1, static_cast<int32_t>(list.size()), &result);
  return result;
}

inline double Evaluate(const PathList& list, double time, const Contour& c = Contour{}) {
  return EvaluateCounted(list, static_cast<uint16_t>(list.size()), time, c);
}

inline double EvaluateInBatch(const PathList& list, double time, const Contour& c = Contour{}) {
  return EvaluateInBatchCounted(list, static_cast<uint16_t>(list.size()), time, c);
}

}  // namespace velk_test

#endif
