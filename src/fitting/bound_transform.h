// The unconstrained variable u in which the solver moves a free parameter x
// that must stay within [low, high], optionally in its logarithm.
//
// Method: w = ln x for a "log" parameter, else w = x, with the bounds mapped
// alike (ln 0 = -inf).  Then, with finite bounds on both sides, the logistic
// w = lo + (hi - lo) / (1 + e^-u); with a lower bound only w = lo + e^u;
// with an upper bound only w = hi - e^-u; with none w = u.  Each map is
// smooth and never leaves the bounds, so the solver needs none.  A bound is
// approached only as u goes to infinity: an initial value on a bound is
// moved inside by InsideFraction of the range (or of its own size).
//
// w is also the scale in which the uncertainties are stated (fit_uncertainty.h):
// a log parameter's interval is symmetric in ln x, and so stays positive.
#ifndef VELK_FITTING_BOUND_TRANSFORM_H
#define VELK_FITTING_BOUND_TRANSFORM_H

namespace velk_fitting {

class BoundTransform {
 public:
  BoundTransform(double low, double high, bool log);
  double Internal(double x) const;    // u of x (x within the bounds)
  double External(double u) const;    // x of u
  double Derivative(double u) const;  // dx/du
  // Whether x lies within BoundProximity of a finite bound, measured in w
  // against the range (both bounds finite) or against max(1, |w|).
  bool AtBound(double x) const;

 private:
  double low_, high_;  // in w
  bool log_;
  double W(double u) const;
  double WDerivative(double u) const;
};

constexpr double BoundProximity = 1e-6;

}  // namespace velk_fitting

#endif
