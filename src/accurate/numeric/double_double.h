// Double-double arithmetic: a value held as the unevaluated sum of two
// doubles, about 106 bits of significand (unit roundoff 2^-104, about
// 4.9e-32) over double's exponent range, through Debian's libqd (the QD
// library's dd_real: error-free sums and products with Dekker's splitting,
// no fused multiply-add, its exp, log, sin, cos and sqrt to that accuracy).
// About five times cheaper than software binary128 per contour node; used
// where double's rounding is what misses the tolerance.
//
// The wrapper gives dd_real what the engine's templates ask of a working
// precision: an explicit conversion to double, a default of 0, the
// functions found by argument-dependent lookup, numeric_limits' epsilon, pi,
// expm1 and hypot.
#ifndef VELK_ACCURATE_NUMERIC_DOUBLE_DOUBLE_H
#define VELK_ACCURATE_NUMERIC_DOUBLE_DOUBLE_H

#include <qd/dd_real.h>

#include <cmath>
#include <limits>

namespace velk::accurate {

// The unit roundoff of double-double, 2^-104.
constexpr double DoubleDoubleUnitRoundoff = 4.93038065763132e-32;

class DoubleDouble {
 public:
  DoubleDouble() : v_(0.0) {}
  DoubleDouble(double x) : v_(x) {}  // NOLINT: implicit, as double's literals
  DoubleDouble(int x) : v_(x) {}     // NOLINT
  explicit DoubleDouble(const dd_real& v) : v_(v) {}
  explicit operator double() const { return to_double(v_); }
  const dd_real& dd() const { return v_; }

  friend DoubleDouble operator+(const DoubleDouble& a, const DoubleDouble& b) { return DoubleDouble(a.v_ + b.v_); }
  friend DoubleDouble operator-(const DoubleDouble& a, const DoubleDouble& b) { return DoubleDouble(a.v_ - b.v_); }
  friend DoubleDouble operator*(const DoubleDouble& a, const DoubleDouble& b) { return DoubleDouble(a.v_ * b.v_); }
  friend DoubleDouble operator/(const DoubleDouble& a, const DoubleDouble& b) { return DoubleDouble(a.v_ / b.v_); }
  friend DoubleDouble operator-(const DoubleDouble& a) { return DoubleDouble(-a.v_); }
  DoubleDouble& operator+=(const DoubleDouble& b) { v_ += b.v_; return *this; }
  DoubleDouble& operator-=(const DoubleDouble& b) { v_ -= b.v_; return *this; }
  DoubleDouble& operator*=(const DoubleDouble& b) { v_ *= b.v_; return *this; }
  friend bool operator<(const DoubleDouble& a, const DoubleDouble& b) { return a.v_ < b.v_; }
  friend bool operator>(const DoubleDouble& a, const DoubleDouble& b) { return a.v_ > b.v_; }
  friend bool operator<=(const DoubleDouble& a, const DoubleDouble& b) { return a.v_ <= b.v_; }
  friend bool operator>=(const DoubleDouble& a, const DoubleDouble& b) { return a.v_ >= b.v_; }
  friend bool operator==(const DoubleDouble& a, const DoubleDouble& b) { return a.v_ == b.v_; }
  friend bool operator!=(const DoubleDouble& a, const DoubleDouble& b) { return a.v_ != b.v_; }

 private:
  dd_real v_;
};

// A double-double times a double, cheaper than the general product.
inline DoubleDouble TimesDouble(const DoubleDouble& a, double b) { return DoubleDouble(a.dd() * b); }

inline DoubleDouble abs(const DoubleDouble& x) { return DoubleDouble(::abs(x.dd())); }
inline DoubleDouble exp(const DoubleDouble& x) { return DoubleDouble(::exp(x.dd())); }
// libqd reports a logarithm of x <= 0 and a square root of x < 0 on standard
// error; here they are NaN (as libqd returns) without the call.
inline DoubleDouble log(const DoubleDouble& x) {
  return to_double(x.dd()) <= 0 ? DoubleDouble(dd_real::_nan) : DoubleDouble(::log(x.dd()));
}
// libqd's sin and cos report an argument they cannot reduce modulo pi/2 on
// standard error (and return NaN); the engine writes no text, so one that
// may fail (not finite, or beyond 1e30, where 2 pi z loses more than 0.01 of
// the phase) is NaN here without the call.
constexpr double DoubleDoubleReducibleBound = 1e30;
inline bool Reducible(const DoubleDouble& x) {
  return std::abs(to_double(x.dd())) < DoubleDoubleReducibleBound;
}
inline DoubleDouble sin(const DoubleDouble& x) {
  return Reducible(x) ? DoubleDouble(::sin(x.dd())) : DoubleDouble(dd_real::_nan);
}
inline DoubleDouble cos(const DoubleDouble& x) {
  return Reducible(x) ? DoubleDouble(::cos(x.dd())) : DoubleDouble(dd_real::_nan);
}
// sin and cos of one argument with its reduction shared (libqd's sincos).
inline void SinCos(const DoubleDouble& x, DoubleDouble* sine, DoubleDouble* cosine) {
  if (!Reducible(x)) {
    *sine = *cosine = DoubleDouble(dd_real::_nan);
    return;
  }
  dd_real s, c;
  ::sincos(x.dd(), s, c);
  *sine = DoubleDouble(s);
  *cosine = DoubleDouble(c);
}
inline DoubleDouble sqrt(const DoubleDouble& x) {
  return to_double(x.dd()) < 0 ? DoubleDouble(dd_real::_nan) : DoubleDouble(::sqrt(x.dd()));
}

// sqrt(a^2 + b^2) scaled by the larger part, which neither under- nor
// overflows.
inline DoubleDouble hypot(const DoubleDouble& a, const DoubleDouble& b) {
  const DoubleDouble x = abs(a), y = abs(b);
  const DoubleDouble larger = x > y ? x : y, smaller = x > y ? y : x;
  if (larger == DoubleDouble(0.0)) return larger;
  const DoubleDouble r = smaller / larger;
  return larger * sqrt(DoubleDouble(1.0) + r * r);
}

// Below this |x|, expm1 from its Taylor series (exp(x) - 1 would lose the
// digits of 1 + x); its terms to x^8/8! leave under 2^-104 relative.
constexpr double DoubleDoubleExpm1SeriesBound = 1e-4;
constexpr int DoubleDoubleExpm1SeriesTerms = 8;

inline DoubleDouble RealExpm1(const DoubleDouble& x) {
  if (!(abs(x) < DoubleDouble(DoubleDoubleExpm1SeriesBound))) return exp(x) - DoubleDouble(1.0);
  // x (1 + x/2 (1 + x/3 (1 + ...))), innermost first.
  DoubleDouble sum(1.0);
  for (int n = DoubleDoubleExpm1SeriesTerms; n >= 2; --n) sum = DoubleDouble(1.0) + x * sum / DoubleDouble(n);
  return x * sum;
}

}  // namespace velk::accurate

template <>
class std::numeric_limits<velk::accurate::DoubleDouble> : public std::numeric_limits<double> {
 public:
  static velk::accurate::DoubleDouble epsilon() { return velk::accurate::DoubleDouble(dd_real::_eps); }
};

#endif
