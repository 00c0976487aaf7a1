// Non-negative factors far outside the double range, carried as a mantissa
// and a binary exponent until the end: a chain's amplitude of 1e250 or
// divisor of 1e-200 meets a term of 1e-370, and neither the term nor any
// product of factors may under- or overflow on the way to an ordinary
// output.
//
// Method: a value is mantissa * 2^exponent with the mantissa a double of
// ordinary size (products renormalise it by frexp, which is exact).  exp(x)
// is exp(r) * 2^n with n = nearest(x / ln 2) and r = x - n ln 2 reduced in
// two parts (Cody and Waite's ln 2 = Ln2High + Ln2Low, with Ln2High's low
// bits zero so that n * Ln2High is exact for |n| < 2^21; the constants are
// those of the classic fdlibm exp), so exp(r) keeps the relative accuracy
// of the library's exp and x need not lie in its range.
#ifndef VELK_ACCURATE_NUMERIC_BINARY_SCALED_H
#define VELK_ACCURATE_NUMERIC_BINARY_SCALED_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velk::accurate {

// ln 2 in two parts: the high part has 32 significant bits.
constexpr double Ln2High = 6.93147180369123816490e-01;
constexpr double Ln2Low = 1.90821492927058770002e-10;
constexpr double Ln2 = 0.69314718055994530942;
// Beyond this |x| exp(x) is 0 or infinite at any exponent an int carries
// through a chain's few factors; the reduction stays exact below it.
constexpr double ScaledExpArgumentLimit = 1e6;

struct BinaryScaled {
  double mantissa = 0;
  int exponent = 0;
};

inline BinaryScaled Normalised(double mantissa, int exponent) {
  int shift = 0;
  const double m = std::frexp(mantissa, &shift);
  return BinaryScaled{m, mantissa == 0 ? 0 : exponent + shift};
}

inline BinaryScaled ScaledOf(double x) { return Normalised(x, 0); }

inline BinaryScaled operator*(BinaryScaled a, BinaryScaled b) {
  return Normalised(a.mantissa * b.mantissa, a.exponent + b.exponent);
}

inline BinaryScaled operator/(BinaryScaled a, BinaryScaled b) {
  return Normalised(a.mantissa / b.mantissa, a.exponent - b.exponent);
}

// x * 2^n, as std::ldexp(x, n) but without its call where 2^n is a normal
// double: the product by an exact power of two is then rounded once, as
// ldexp rounds, so the two agree to the bit (subnormal results included).
inline double TimesPowerOfTwo(double x, int n) {
  if (n < -1022 || n > 1023) return std::ldexp(x, n);
  const uint64_t bits = static_cast<uint64_t>(n + 1023) << 52;
  double power;
  std::memcpy(&power, &bits, sizeof power);
  return x * power;
}

// The value as a double (0 or infinity beyond its range).
inline double ToDouble(BinaryScaled a) { return TimesPowerOfTwo(a.mantissa, a.exponent); }

// log of the value (-infinity for 0).
inline double LogOf(BinaryScaled a) { return std::log(a.mantissa) + a.exponent * Ln2; }

// exp(x) * 2^-n for an integer n near x / ln 2: the reduction in two parts.
inline double ExpTimesPowerOfTwo(double x, int n) {
  return std::exp((x - n * Ln2High) - n * Ln2Low);
}

// The binary exponent that brings exp(x) to an ordinary size.
inline int ExponentOfExp(double x) {
  const double bounded = std::fmax(-ScaledExpArgumentLimit, std::fmin(ScaledExpArgumentLimit, x));
  return static_cast<int>(std::nearbyint(bounded / Ln2));
}

// exp(x) without under- or overflow.
inline BinaryScaled ScaledExp(double x) {
  const int n = ExponentOfExp(x);
  return Normalised(ExpTimesPowerOfTwo(x, n), n);
}

// exp(-a b) for two exact inputs, without the rounding of their product:
// a b = p + e exactly (Dekker's product, with Veltkamp's split; no fused
// multiply-add), and exp(-a b) = exp(-p) (1 - e) to far below the unit
// roundoff, as |e| <= ulp(p)/2.  The exponential is then as accurate as
// the library's exp of a reduced argument, whatever the size of a b.
inline BinaryScaled ScaledExpOfNegativeProduct(double a, double b) {
  const double p = a * b;
  if (!(std::abs(p) < ScaledExpArgumentLimit) || std::abs(a) > 1e150 || std::abs(b) > 1e150)
    return ScaledExp(-p);  // 0 or beyond any exponent a chain carries
  constexpr double Splitter = 134217729.0;  // 2^27 + 1
  auto split = [](double x, double* high, double* low) {
    const double c = Splitter * x;
    *high = c - (c - x);
    *low = x - *high;
  };
  double aHigh, aLow, bHigh, bLow;
  split(a, &aHigh, &aLow);
  split(b, &bHigh, &bLow);
  const double e = ((aHigh * bHigh - p) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
  const BinaryScaled rounded = ScaledExp(-p);
  return Normalised(rounded.mantissa * (1 - e), rounded.exponent);
}

}  // namespace velk::accurate

#endif
