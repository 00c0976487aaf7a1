// Exact time-domain values of the kernels that have a closed form: no leg
// (a sum of exponentials), or one leg with no pole (its impulse response)
// or one pole (its response to an exponential release), and one leg behind
// a plateau that has ended (the difference of its step responses).
#ifndef VELK_ACCURATE_CLOSEDFORM_TERM_CLOSED_FORM_H
#define VELK_ACCURATE_CLOSEDFORM_TERM_CLOSED_FORM_H

#include "contour/term_kernel.h"

namespace velk::accurate {

// value and error are in units of 2^exponent: the exponentials are formed
// scaled, so a term far below the double range keeps its digits.
struct ClosedFormValue {
  bool available;  // false: the kernel has no closed form here
  double value;
  double error;    // absolute
  int exponent = 0;
};

ClosedFormValue EvaluateClosedForm(const TermKernel& kernel, double tau);

}  // namespace velk::accurate

#endif
