// The inverse transform of one term's kernel at one time, to a relative
// tolerance, by the cheapest method that reaches it.
#ifndef VELK_ACCURATE_EVALUATION_INVERT_TERM_H
#define VELK_ACCURATE_EVALUATION_INVERT_TERM_H

#include "contour/sensitivity_sum.h"
#include "contour/term_kernel.h"

namespace velk::accurate {

// The contour aims this much below the term's tolerance, so that the
// estimates' factors of safety do not make it miss.
constexpr double ContourTargetFraction = 0.1;

struct TermValue {
  double value;
  double error;          // absolute
  double residual = 0;   // what a quad-precision value holds beyond `value`
};

// delayError: the absolute rounding error of tau itself (a computed delay).
// An error within absoluteTarget is accepted whatever the relative tolerance
// (a term far below the others of its chain need not be known to its own
// relative tolerance).
TermValue InvertTerm(const TermKernel& kernel, double tau, double delayError, double tolerance,
                     double absoluteTarget = 0.0);

// The contour in quad precision only, as fine as its rounding allows: for a
// value that is a difference of two such terms.
TermValue InvertTermInQuad(const TermKernel& kernel, double tau);

// The value and its derivatives (contour/sensitivity_sum.h: every leg's
// parameters, every pole's rate, time), all from the same contour nodes.
// sensitivities holds SensitivityCount(kernel) entries.
TermValue InvertTermWithSensitivities(const TermKernel& kernel, double tau, double delayError,
                                      double tolerance, Sensitivity* sensitivities);

}  // namespace velk::accurate

#endif
