// Exact time-domain values of the kernels that have a closed form: no leg
// (a sum of exponentials), or one leg with no pole (its impulse response)
// or one pole (its response to an exponential release), one leg behind a
// plateau that has ended (the difference of its step responses); and the
// derivatives of the first three with respect to the kernel's parameters
// and time.
#ifndef VELK_ACCURATE_CLOSEDFORM_TERM_CLOSED_FORM_H
#define VELK_ACCURATE_CLOSEDFORM_TERM_CLOSED_FORM_H

#include "contour/sensitivity_sum.h"
#include "contour/term_kernel.h"

namespace velk::accurate {

// value and error are in units of 2^exponent: the exponentials are formed
// scaled, so a term far below the double range keeps its digits.
struct ClosedFormValue {
  bool available;  // false: the kernel has no closed form here
  double value;
  double error;    // absolute
  int exponent = 0;
  bool tookResidual = false;  // the value is at tau + tauResidual (EvaluateClosedFormAtExactTime)
};

ClosedFormValue EvaluateClosedForm(const TermKernel& kernel, double tau);

// The same at the exact time tau + tauResidual (a time after a delay formed
// in double-double, whose double's rounding is known): a pole alone takes
// the time and its product with the rate exactly (tookResidual), so that a
// late decline exp(-k tau) keeps its digits; the others are as above, at
// tau.
ClosedFormValue EvaluateClosedFormAtExactTime(const TermKernel& kernel, double tau,
                                              double tauResidual);

// The value with its derivatives (the layout of contour/sensitivity_sum.h:
// the leg's parameters, the pole's rate, time; in the value's units) by
// differentiating the closed form itself: a pole alone, or one dispersive
// leg with no pole or one on its real branch (1 + 4 alpha R (mu - k)/v > 0).
// Unavailable elsewhere, and where the value misses the tolerance or a
// derivative's parts cancel beyond it (a front far ahead, where near and
// far halves nearly agree).  A value within logAbsoluteTarget (a log, in
// absolute terms) is good enough whatever the tolerance, and a derivative
// with respect to p within it over |p|.  Without withRates the poles' rates'
// derivatives are not asked for (and reported unknown).
// A leg's step response's shortfall from its steady state, C = exp(P(1 - r))
// - S, past the front (-U1 > 0), with the derivatives of C in the layout
// above (the rate's unknown): the kernel is the step's (one dispersive leg,
// the pole 0).  Differences of S long after the front are differences of C
// without the cancellation.
ClosedFormValue EvaluateStepShortfallWithSensitivities(const TermKernel& kernel, double tau,
                                                       Sensitivity* sensitivities);

ClosedFormValue EvaluateClosedFormWithSensitivities(const TermKernel& kernel, double tau,
                                                    double tolerance, Sensitivity* sensitivities,
                                                    double logAbsoluteTarget = -INFINITY,
                                                    bool withRates = true);

}  // namespace velk::accurate

#endif
