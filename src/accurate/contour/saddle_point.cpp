#include "contour/saddle_point.h"

#include "chain/leg_transfer.h"

#include <cmath>
#include <limits>

namespace velk::accurate {
namespace {

constexpr double Pi = 3.14159265358979323846;

// Below this |z| the plateau's log g(z) = log((1 - e^-z)/z) and its
// derivatives are taken from their Taylor series (the closed forms cancel).
constexpr double PlateauSeriesBound = 1e-3;
// Relative change of x* - focus at which the saddle search stops: the contour
// needs the saddle's place roughly, not exactly.
constexpr double SaddleRelativeTolerance = 1e-3;
constexpr int MaxSaddleIterations = 200;
// Widening, in log(x - focus), of the bracket from the parts of phi' (far
// beyond the rounding of its ends).
constexpr double BracketMargin = 1e-6;

// log g(z), (log g)'(z), (log g)''(z) for g(z) = (1 - exp(-z))/z.
void PlateauLog(double z, double* value, double* slope, double* curvature) {
  if (std::abs(z) < PlateauSeriesBound) {
    *value = -z / 2 + z * z / 24;
    *slope = -0.5 + z / 12;
    *curvature = 1.0 / 12 - z * z / 240;
    return;
  }
  if (z < -700) {  // exp(-z) overflows; g ~ exp(-z)/(-z)
    *value = -z - std::log(-z);
  } else {
    *value = std::log(-std::expm1(-z) / z);
  }
  const double em1 = std::expm1(z);
  *slope = 1 / em1 - 1 / z;
  // -e^z/(e^z - 1)^2 written so that it neither overflows nor cancels.
  const double tail = z > 0 ? std::exp(-z) / ((1 - std::exp(-z)) * (1 - std::exp(-z)))
                            : std::exp(z) / (em1 * em1);
  *curvature = -tail + 1 / (z * z);
}

// A bracket of the saddle point from the parts of phi': phi'(x) = tau -
// sum_i c_i(x), each part positive and falling right of its singularity (a
// pole's 1/(x + p), a dispersive leg's P e/(2 sqrt(1 + e (x + mu)))).  At x*
// every part is at most tau, and the largest of the n parts at least tau/n:
// x* lies between the largest of the points where one part alone is tau
// and the largest where one alone is tau/n.  As offsets from the focus;
// false for a kernel with other parts (a plateau, a storage leg) or where
// the offsets leave the double range.
bool BracketFromParts(const TermKernel& kernel, double tau, double focus, double* lowOffset,
                      double* highOffset) {
  if (kernel.plateauWidth > 0) return false;
  const int parts = kernel.poleCount + kernel.legCount;
  // Where part i alone is y.
  auto alone = [&](int i, double y) {
    if (i < kernel.poleCount) return 1 / y - kernel.poles[i];
    const Leg& leg = kernel.legs[i - kernel.poleCount];
    const double root = leg.peclet * leg.spread / (2 * y);
    return (root * root - 1) / leg.spread - leg.decay;
  };
  double low = -INFINITY, high = -INFINITY;
  for (int i = 0; i < parts; ++i) {
    if (i >= kernel.poleCount && kernel.legs[i - kernel.poleCount].kind != LegKind::Dispersive)
      return false;
    low = std::fmax(low, alone(i, tau));
    high = std::fmax(high, alone(i, tau / parts));
  }
  *lowOffset = low - focus;
  *highOffset = high - focus;
  return *lowOffset > 0 && *highOffset >= *lowOffset && std::isfinite(*highOffset);
}

}  // namespace

double RightmostSingularity(const TermKernel& kernel) {
  double focus = -std::numeric_limits<double>::infinity();
  for (int j = 0; j < kernel.poleCount; ++j) focus = std::fmax(focus, -kernel.poles[j]);
  for (int l = 0; l < kernel.legCount; ++l) focus = std::fmax(focus, kernel.legs[l].branchPoint);
  return focus;
}

PhiDerivatives EvaluatePhi(const TermKernel& kernel, double tau, double x) {
  PhiDerivatives phi{x * tau, tau, 0.0};
  for (int j = 0; j < kernel.poleCount; ++j) {
    const double distance = x + kernel.poles[j];
    phi.value -= std::log(distance);
    phi.slope -= 1 / distance;
    phi.curvature += 1 / (distance * distance);
  }
  if (kernel.plateauWidth > 0) {
    double value, slope, curvature;
    const double width = kernel.plateauWidth;
    PlateauLog(x * width, &value, &slope, &curvature);
    phi.value += std::log(width) + value;
    phi.slope += width * slope;
    phi.curvature += width * width * curvature;
  }
  for (int l = 0; l < kernel.legCount; ++l) {
    const Leg& leg = kernel.legs[l];
    const RealW w = LegWOnRealAxis(leg, x);
    const double root = std::sqrt(1 + w.value);
    phi.value -= leg.peclet * w.value / (1 + root);
    phi.slope -= leg.peclet * w.slope / (2 * root);
    phi.curvature += leg.peclet * (w.slope * w.slope / (4 * root * root * root) - w.curvature / (2 * root));
  }
  return phi;
}

SaddlePoint FindSaddlePoint(const TermKernel& kernel, double tau) {
  const double focus = RightmostSingularity(kernel);
  auto slopeAt = [&](double logOffset) {
    return EvaluatePhi(kernel, tau, focus + std::exp(logOffset)).slope;
  };
  // Bracket the root of phi' in z = log(x - focus): from the parts of phi'
  // where they give one (its ends checked, and widened should rounding have
  // moved them past the root), else outwards from 1/tau.
  double z = -std::log(tau);
  double low = z, high = z;
  double lowOffset, highOffset;
  if (BracketFromParts(kernel, tau, focus, &lowOffset, &highOffset)) {
    // The bounds hold exactly; a margin covers their rounding, so that the
    // root lies inside without a check at either end.
    low = std::log(lowOffset) - BracketMargin;
    high = std::log(highOffset) + BracketMargin;
  } else if (slopeAt(z) < 0) {
    while (slopeAt(high) < 0) high += std::log(4.0);
  } else {
    while (slopeAt(low) >= 0 && low > z - 700) low -= std::log(4.0);
  }
  // Newton in z, kept inside the bracket (bisection when it would leave).
  z = 0.5 * (low + high);
  for (int iteration = 0; iteration < MaxSaddleIterations; ++iteration) {
    const double offset = std::exp(z);
    const PhiDerivatives phi = EvaluatePhi(kernel, tau, focus + offset);
    if (phi.slope < 0) low = z; else high = z;
    const double derivative = phi.curvature * offset;
    double next = derivative > 0 ? z - phi.slope / derivative : 0.5 * (low + high);
    if (!(next > low && next < high)) next = 0.5 * (low + high);
    const bool converged = std::abs(next - z) < SaddleRelativeTolerance;
    z = next;
    if (converged || high - low < SaddleRelativeTolerance) break;
  }
  const double location = focus + std::exp(z);
  const PhiDerivatives phi = EvaluatePhi(kernel, tau, location);
  return SaddlePoint{focus, location,
                     phi.value - 0.5 * std::log(2 * Pi * phi.curvature), phi.curvature};
}

}  // namespace velk::accurate
