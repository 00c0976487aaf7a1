/*
 * Maps a solver variable that may take any real value to a parameter within its bounds, and back.
 * The constructor stores the bounds in w, and which of them are finite there picks the map in W,
 * WDerivative and Internal alike, so the three must change together. External and Derivative add
 * the step from w to x.
 */
#include "fitting/bound_transform.h"

#include <algorithm>
#include <cmath>

namespace velk_fitting {
namespace {

// How far inside its bounds an initial value on a bound is moved.
constexpr double InsideFraction = 1e-3;

}  // namespace

BoundTransform::BoundTransform(double low, double high, bool log)
    : low_(log ? std::log(low) : low), high_(log ? std::log(high) : high), log_(log) {}

double BoundTransform::W(double u) const {
  const bool lower = std::isfinite(low_), upper = std::isfinite(high_);
  if (lower && upper) return low_ + (high_ - low_) / (1.0 + std::exp(-u));
  if (lower) return low_ + std::exp(u);
  if (upper) return high_ - std::exp(-u);
  return u;
}

double BoundTransform::WDerivative(double u) const {
  const bool lower = std::isfinite(low_), upper = std::isfinite(high_);
  if (lower && upper) {
    // The slope is even in u, so |u| gives the same result and keeps e at most 1. At u = 0, e = 1
    // and the slope is a quarter of the range.
    const double e = std::exp(-std::fabs(u));  // the logistic's slope, written without overflow
    return (high_ - low_) * e / ((1.0 + e) * (1.0 + e));
  }
  if (lower) return std::exp(u);
  if (upper) return std::exp(-u);
  return 1.0;
}

double BoundTransform::External(double u) const {
  const double w = W(u);
  return log_ ? std::exp(w) : w;
}

double BoundTransform::Derivative(double u) const {
  // Chain rule: with x = e^w, dx/du = e^w dw/du.
  return log_ ? std::exp(W(u)) * WDerivative(u) : WDerivative(u);
}

double BoundTransform::Internal(double x) const {
  double w = log_ ? std::log(x) : x;
  const bool lower = std::isfinite(low_), upper = std::isfinite(high_);
  if (lower && upper) {
    const double inside = InsideFraction * (high_ - low_);
    // Keeps both differences below positive, so the logarithm is finite: on [0, 10] an initial 0
    // becomes 0.01 and u = ln(0.01 / 9.99), about -6.9.
    w = std::clamp(w, low_ + inside, high_ - inside);
    return std::log((w - low_) / (high_ - w));
  }
  const double inside = InsideFraction * std::max(1.0, std::fabs(w));
  if (lower) return std::log(std::max(w - low_, inside));
  if (upper) return -std::log(std::max(high_ - w, inside));
  return w;
}

bool BoundTransform::AtBound(double x) const {
  const double w = log_ ? std::log(x) : x;
  const bool lower = std::isfinite(low_), upper = std::isfinite(high_);
  const double scale = lower && upper ? high_ - low_ : std::max(1.0, std::fabs(w));
  return (lower && w - low_ <= BoundProximity * scale) || (upper && high_ - w <= BoundProximity * scale);
}

}  // namespace velk_fitting
