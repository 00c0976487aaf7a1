// The working precisions of the engine: double for every ordinary value;
// double-double (numeric/double_double.h, 106-bit significand) for values
// whose rounding error in double would exceed the tolerance; quad precision
// (113-bit significand, through Boost.Multiprecision's float128 over the
// compiler's libquadmath) where double-double's rounding still would.
#ifndef VELK_ACCURATE_NUMERIC_WORKING_PRECISION_H
#define VELK_ACCURATE_NUMERIC_WORKING_PRECISION_H

#include <cmath>

#include <boost/math/constants/constants.hpp>
#include <boost/multiprecision/float128.hpp>

#include "numeric/double_double.h"

namespace velk::accurate {

using Quad = boost::multiprecision::float128;

// expm1 in each precision (Boost 1.74's float128 expm1 does not compile, so
// the quad one calls libquadmath directly).
inline double RealExpm1(double x) { return std::expm1(x); }
inline Quad RealExpm1(const Quad& x) { return Quad(expm1q(x.backend().value())); }

// pi to the full precision of Real.
template <class Real>
inline Real PiIn() {
  return boost::math::constants::pi<Real>();
}
template <>
inline DoubleDouble PiIn<DoubleDouble>() {
  return DoubleDouble(dd_real::_pi);
}

}  // namespace velk::accurate

#endif
