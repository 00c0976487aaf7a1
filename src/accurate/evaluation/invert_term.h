// The inverse transform of one term's kernel at one time, to a relative
// tolerance, by the cheapest method that reaches it.
#ifndef VELK_ACCURATE_EVALUATION_INVERT_TERM_H
#define VELK_ACCURATE_EVALUATION_INVERT_TERM_H

#include <cfloat>
#include <cmath>

#include "closedform/term_closed_form.h"
#include "contour/sensitivity_sum.h"
#include "contour/term_kernel.h"
#include "numeric/binary_scaled.h"

namespace velk::accurate {

// The contour aims this much below the term's tolerance, so that the
// estimates' factors of safety do not make it miss.
constexpr double ContourTargetFraction = 0.1;

// A later term (or an ended plateau's part before its end) may be known to
// this share of the tolerance times the value of the terms before it,
// absolutely, rather than to its own relative tolerance: it is what the sum
// needs.
constexpr double LaterTermShare = 0.25;

// The relative rounding of the sum of a chain's terms and of the division
// by the divisors, bounded.
constexpr double ChainSumRounding = 2 * DBL_EPSILON;

// The terms' own tolerance leaves room for what their chain's sum adds: the
// largest of the coefficients' rounding and that of the sum and the
// divisors.
inline double TermTolerance(double tolerance, double coefficientError) {
  return std::fmax(tolerance - (ChainSumRounding + coefficientError), 0.5 * tolerance);
}

// value, error and residual are in units of 2^exponent (a term may lie far
// outside the double range before its chain's factors bring it back).
struct TermValue {
  double value;
  double error;          // absolute
  double residual = 0;   // what a quad-precision value holds beyond `value`
  int exponent = 0;
};

// The error of a in the units of b's exponent (for comparing two attempts).
double ErrorInUnitsOf(const TermValue& a, const TermValue& b);

// A term's value is good enough when its error is within the relative
// tolerance, or its log within logAbsoluteTarget (a log, as the target may
// lie outside the double range).
inline bool MeetsTermTarget(const TermValue& v, double tolerance, double logAbsoluteTarget) {
  return v.error <= tolerance * std::abs(v.value) ||
         std::log(v.error) + v.exponent * Ln2 <= logAbsoluteTarget;
}

// A term's closed form at tau where its kernel has one, with its error (its
// own and the delay's rounding, delayError, times the value's log-derivative
// in time); delaySensitivity is that relative change, from the closed form
// where there is one, else about the saddle point.
struct ClosedFormTerm {
  bool available;
  TermValue value;
  double delaySensitivity;
};
// exactTime: where tau is a time after a delay formed in double-double, its
// exact value (term_closed_form.h's EvaluateClosedFormAtExactTime).
ClosedFormTerm EvaluateClosedFormTerm(const TermKernel& kernel, double tau, double delayError,
                                      const TimeAfterDelay* exactTime = nullptr);
// The same from the closed form already evaluated at tau (closed, as
// EvaluateClosedFormTerm evaluates it), so that a caller that needed the
// value first (to order its terms) does not evaluate it again.
ClosedFormTerm ClosedFormTermFrom(const ClosedFormValue& closed, const TermKernel& kernel,
                                  double tau, double delayError,
                                  const TimeAfterDelay* exactTime = nullptr);

// delayError: the absolute rounding error of tau itself (a computed delay).
// An error whose log is within logAbsoluteTarget is accepted whatever the
// relative tolerance (a term far below the others of its chain need not be
// known to its own relative tolerance); a log, as the target may lie outside
// the double range.
// precisions: all of them, from the cheapest; double alone (its exponents
// also taken relative to the crossing); or the raised ones alone (after
// double's own attempt).
enum class Precisions { All, DoubleOnly, RaisedOnly };
TermValue InvertTerm(const TermKernel& kernel, double tau, double delayError, double tolerance,
                     double logAbsoluteTarget = NoAbsoluteTarget,
                     Precisions precisions = Precisions::All,
                     const TimeAfterDelay* exactTime = nullptr);

// The contour in quad precision only, as fine as its rounding allows: for a
// value that is a difference of two such terms.  delayError as for
// InvertTerm.
TermValue InvertTermInQuad(const TermKernel& kernel, double tau, double delayError = 0.0);

// The value and its derivatives (contour/sensitivity_sum.h: every leg's
// parameters, every pole's rate, time), from the closed form or all from the
// same contour nodes.  sensitivities holds SensitivityCount(kernel) entries.
// logAbsoluteTarget as InvertTerm's (a derivative with respect to p is then
// good enough within it over |p|).  Without withRates the poles' rates'
// derivatives need not be known.
TermValue InvertTermWithSensitivities(const TermKernel& kernel, double tau, double delayError,
                                      double tolerance, Sensitivity* sensitivities,
                                      double logAbsoluteTarget = NoAbsoluteTarget,
                                      bool withRates = true);

}  // namespace velk::accurate

#endif
