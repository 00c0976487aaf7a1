// Placeholder entry points until the engine lands.
#include <cmath>
#include "velk.h"

extern "C" int velk_evaluate(const double *, int, const double *, int, double, double *, double *) {
  return VELK_ERROR_BAD_ARGUMENT;
}
extern "C" int velk_evaluate_batch(const double *, int, int, const int *, const double *, int,
                                   double, int, double *, double *, int *) {
  return VELK_ERROR_BAD_ARGUMENT;
}
