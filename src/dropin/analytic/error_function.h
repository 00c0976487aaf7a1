// Fixed approximations of the scaled complementary error function
// G(x) = exp(x^2)*erfc(x) used by the closed form.  The closed form's results
// are defined by these formulas, not by the exact function.
#ifndef VELK_ANALYTIC_ERROR_FUNCTION_H
#define VELK_ANALYTIC_ERROR_FUNCTION_H

namespace velk {

// Arguments strictly above this use the asymptotic series; 10 itself uses the
// fit, whose accuracy holds on [-10, 10].
constexpr double AsymptoticErfcThreshold = 10.0;

double FittedErfc(double x);             // ~ erfc(x), any x
double AsymptoticScaledErfc(double x);   // ~ G(x), x > 10
double ScaledErfc(double x);             // ~ G(x), any x
double ScaledErfcRe(double p, double q); // ~ Re G(p - i*q), p, q >= 0

}  // namespace velk

#endif
