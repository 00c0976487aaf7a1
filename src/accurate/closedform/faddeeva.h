// The scaled complementary error function erfcx(x) = exp(x^2) erfc(x) and
// the real part of the Faddeeva function w(z) = exp(-z^2) erfc(-iz), from
// libcerf (S. G. Johnson's algorithms: relative accuracy near 1e-14, no
// overflow for large arguments).
#ifndef VELK_ACCURATE_CLOSEDFORM_FADDEEVA_H
#define VELK_ACCURATE_CLOSEDFORM_FADDEEVA_H

extern "C" {
double erfcx(double x);
double re_w_of_z(double x, double y);
}

namespace velk::accurate {

// Relative accuracy assumed of libcerf's real-valued results, with a margin.
constexpr double FaddeevaRelativeAccuracy = 4e-14;

inline double ScaledErfc(double x) { return ::erfcx(x); }
inline double FaddeevaReal(double x, double y) { return ::re_w_of_z(x, y); }

}  // namespace velk::accurate

#endif
