// A decay chain as the accurate engine reads it: N members (parent first,
// member n decaying into member n+1), released by one source and carried by
// legs in series that each member crosses with its own retardation and its
// own decay constant.
//
// The source.  Before the start time t0 the members decay and grow in
// without release, dM_n/dt = -lambda_n M_n + f_{n-1} lambda_{n-1} M_{n-1};
// from t0 on they are also released at the rate k_n,
// dM_n/dt = -(lambda_n + k_n) M_n + f_{n-1} lambda_{n-1} M_{n-1}, and member
// n leaves the source at a k_n M_n(t).  f_n is the branching fraction of
// member n's decay that feeds member n+1.
//
// A leg.  R_n dc_n/dt = alpha v c_n'' - v c_n' - R_n lambda_n c_n
// + f_{n-1} R_{n-1} lambda_{n-1} c_{n-1}: in the Laplace domain the outflow
// is g(Q) times the inflow, Q lower bidiagonal with diagonal
// q_n = R_n (s + lambda_n) and subdiagonal -f_n R_n lambda_n, and
// g(q) = exp(P (1 - sqrt(1 + w q))), P = L/(2 alpha), w = 4 alpha/v.
// Divisors divide every member's outflow.
#ifndef VELK_ACCURATE_DECAY_DECAY_CHAIN_MODEL_H
#define VELK_ACCURATE_DECAY_DECAY_CHAIN_MODEL_H

#include "chain/chain_model.h"
#include "numeric/binary_scaled.h"

namespace velk::accurate {

constexpr int MaxDecayMembers = 10;

struct DecayMember {
  double decay;      // lambda_n
  double inventory;  // M_n at time 0
  double rate;       // k_n
  double branching;  // f_n: the share of its decays that feeds member n+1
};

struct DecayLeg {
  double velocity, dispersivity, length;
  double retardation[MaxDecayMembers];
  double peclet;  // P = L/(2 alpha)
  double wPerQ;   // w = 4 alpha/v
  int recordStart;
};

struct DecayChain {
  int memberCount;
  DecayMember members[MaxDecayMembers];
  double startTime, amplitude;
  // The inventories at the start time, grown in from time 0 (Bateman), and
  // their relative rounding; the release is a k_n M_n(t).  Where the
  // amplitude and the largest inventory would leave the double range in
  // the transforms (a of 1e-150 and M of 1e-300), the transforms take them
  // times exact powers of two (releaseAmplitude, startInventory) that every
  // outflow gets back at the end, 2^outflowExponent; otherwise
  // releaseAmplitude is a and outflowExponent 0.
  double startInventory[MaxDecayMembers];
  double startInventoryError[MaxDecayMembers];
  double releaseAmplitude;
  int outflowExponent;
  int legCount;
  DecayLeg legs[MaxLegs];
  // The divisors' product, carried as a binary exponent: divisors of 1e-200
  // twice leave the double range, the outflows over them need not.
  BinaryScaled divisor;
};

}  // namespace velk::accurate

#endif
