// The accurate engine's reading of a chain: what its transfer function is,
// as a sum of source terms acting on a product of legs.
//
// A chain's output is  sum_i  c_i * f_i(t - delay_i) / D  where
//   f_i = inverse Laplace transform of  K_i(s) = prod_j 1/(s + p_ij)
//                                          * B_i(s) * prod_l H_l(s),
// the poles p_ij come from the sources' release rates (and 0 for a constant
// release), B_i(s) = (1 - exp(-s*width_i))/s is present for a release that
// stops after width_i (a solubility-limited plateau), H_l are the legs'
// transfer functions and D the product of the divisors.  Every term is
// causal and non-negative, so the sum never cancels.
#ifndef VELK_ACCURATE_CHAIN_CHAIN_MODEL_H
#define VELK_ACCURATE_CHAIN_CHAIN_MODEL_H

#include <cfloat>
#include <cmath>

#include "numeric/binary_scaled.h"

namespace velk::accurate {

// Bounds that keep every evaluation on the stack.
constexpr int MaxLegs = 64;
constexpr int MaxPolesPerTerm = 8;
constexpr int MaxSourceTerms = 2;

// The kinds of leg.  Each has the transfer function
//   exp(P (1 - sqrt(1 + 4 alpha q(s)/v))),  P = L/(2 alpha),
// with q(s) = R (s + mu) for the dispersive leg; see chain/leg_transfer.h for
// the others.
enum class LegKind { Dispersive, MatrixDiffusion, MobileImmobile };

// A leg with the constants its transfer function needs.
struct Leg {
  LegKind kind;
  double velocity;
  double dispersivity;
  double retardation;
  double decay;
  double length;
  double peclet;      // L / (2 alpha): half the Peclet number
  double spread;      // 4 alpha R / v
  double branchPoint; // the transfer function's rightmost singularity
  double farSingularity;  // another singular point left of it, or NaN: the
                          // dispersive branch point that a weak matrix
                          // shadows, an exchange leg's second branch point
  double arrival;     // R L / v: the advective arrival time
  int recordStart;    // where its record starts in the path list
  // Matrix diffusion: theta_m sqrt(D_m R_m)/b, and d sqrt(R_m/D_m) (0 for an
  // unlimited matrix).
  double matrixCoefficient;
  double matrixDepthFactor;
  double halfAperture, matrixDiffusivity, matrixRetardation;  // as given
  double matrixPorosity, matrixDepth;                         // as given
  // Mobile-immobile exchange: the rate omega and the immobile capacity beta.
  double exchangeRate;
  double immobileCapacity;
};

// A first-order source as read, for the derivatives with respect to its
// parameters.
struct FirstOrderSource {
  int recordStart;
  double rate, decay, inventory, startTime, amplitude;
  BinaryScaled factor;  // a M exp(-lambda t0), the factor it brings to every term
};

struct SourceTerm {
  BinaryScaled coefficient;  // c_i (a product of factors that may leave the double range)
  double delay;        // the term is 0 up to this time
  int poleCount;
  double poles[MaxPolesPerTerm];  // p: a factor 1/(s + p) each
  int poleSource[MaxPolesPerTerm];  // the first-order source of each pole; -1: another
  double plateauWidth;            // width of B_i; 0 for none
  double coefficientError;        // relative rounding error of the coefficient
  double delayError;              // absolute rounding error of a computed delay
                                  // (of the width, for a plateau)
  double logCoefficient = 0;      // ln c_i, set once the chain is read (every value's targets use it)
  // What a delay or width formed in double-double holds beyond its double
  // (a solubility-limited source's depletion time): the delay is delay +
  // delayLow, the width plateauWidth + plateauWidthLow, within delayError.
  double delayLow = 0;
  double plateauWidthLow = 0;
};

// t - (delay + low) as a double, and the absolute error of the time after
// the delay: that of the delay (delayError) and the double's own rounding,
// taken exactly where the delay has a low part (a computed delay long
// before t would otherwise lose its low part's digits).
struct TimeAfterDelay {
  double tau;
  double error;
  // Where the delay has a low part: the known part of the exact time after
  // it beyond tau (its own rounding, within error).
  double residual = 0;
  bool residualKnown = false;
};
inline TimeAfterDelay TimeAfter(double time, double delay, double low, double delayError) {
  if (low == 0) return TimeAfterDelay{time - delay, delayError};
  // The exact sum s + e = time - delay (Knuth's two-sum), then the low part.
  const double s = time - delay;
  const double back = s - time;
  const double e = (time - (s - back)) + (-delay - back);
  const double rest = e - low;
  const double tau = s + rest;
  const double backTau = tau - s;
  const double remainder = (s - (tau - backTau)) + (rest - backTau);
  return TimeAfterDelay{tau, delayError + std::abs(remainder) + DBL_EPSILON * std::abs(rest),
                        remainder, true};
}
inline TimeAfterDelay TermTime(const SourceTerm& term, double time) {
  return TimeAfter(time, term.delay, term.delayLow, term.delayError);
}

struct ChainModel {
  int legCount;
  Leg legs[MaxLegs];
  int sourceCount;
  FirstOrderSource sources[MaxPolesPerTerm];
  int solubilityStart;  // 0 when the chain starts with a solubility-limited source, else -1
  int termCount;
  SourceTerm terms[MaxSourceTerms];
  BinaryScaled divisor;  // D
  double logDivisor = 0;  // ln D, set once the chain is read
};

}  // namespace velk::accurate

#endif
