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

inline double Evaluate(const PathList& list, double time, const Contour& c = Contour{}) {
  const uint16_t length = static_cast<uint16_t>(list.size());
  return Manypath(time, c.shift, c.aspect, c.scale, c.method, c.terms, &length, 0, list.data());
}

// One chain at one time through the batch entry point.
inline double EvaluateInBatch(const PathList& list, double time, const Contour& c = Contour{}) {
  const uint16_t length = static_cast<uint16_t>(list.size());
  double result = -12345.0;
  ManypathArray(&time, c.shift, c.aspect, c.scale, c.method, c.terms, &length, 0, list.data(),
                1, 1, static_cast<int32_t>(list.size()), &result);
  return result;
}

}  // namespace velk_test

#endif
