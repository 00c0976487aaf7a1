// The work one value, or one gradient row, may take (velk.h gives the
// figures): the engine's only unbounded cost is the contour nodes, so the
// budget counts them, weighted by what a node costs.
//
// A node of a kernel with L legs costs L + 1 units in double precision (the
// legs' square roots and the one exponential, on the vector units),
// VELK_DOUBLE_DOUBLE_NODE_COST times that in double-double and
// VELK_QUAD_NODE_COST times in quad precision, where every operation is a
// library call (their measured cost per node of a chain of several legs,
// over the vector double sum's).  A sum
// asks how many nodes are left for its kernel and precision before it
// starts, stops there, and is charged the nodes it took; once the budget is
// spent every further sum takes no node and knows nothing (its errors are
// infinite), so the attempts after it cost only their planning.
#ifndef VELK_ACCURATE_NUMERIC_WORK_BUDGET_H
#define VELK_ACCURATE_NUMERIC_WORK_BUDGET_H

#include <cmath>
#include <type_traits>

#include "numeric/double_double.h"
#include "velk.h"

namespace velk::accurate {

class WorkBudget {
 public:
  explicit WorkBudget(double units) : left_(units), granted_(units) {}

  // The cost of one node of a kernel with legCount legs in precision Real.
  template <class Real>
  static double NodeCost(int legCount) {
    const double precisionFactor = std::is_same_v<Real, double>         ? 1.0
                                   : std::is_same_v<Real, DoubleDouble> ? VELK_DOUBLE_DOUBLE_NODE_COST
                                                                        : VELK_QUAD_NODE_COST;
    return precisionFactor * (legCount + 1);
  }

  // How many such nodes the budget still pays for, at most `limit`.
  template <class Real>
  int NodesLeft(int legCount, int limit) const {
    const double nodes = std::floor(left_ / NodeCost<Real>(legCount));
    return nodes >= limit ? limit : nodes > 0 ? static_cast<int>(nodes) : 0;
  }

  template <class Real>
  void Charge(int nodes, int legCount) {
    left_ -= nodes * NodeCost<Real>(legCount);
  }

  // Work counted in units by its own measure (a decay chain's nodes).
  void ChargeUnits(double units) { left_ -= units; }

  // A budget of at most `units` out of what is left here, for one part of
  // the work; Charge(share) then takes what that part used.
  WorkBudget Share(double units) const { return WorkBudget(units < Left() ? units : Left()); }
  void Charge(const WorkBudget& share) { left_ -= share.Used(); }

  double Left() const { return left_ > 0 ? left_ : 0.0; }
  double Used() const { return granted_ - left_; }

 private:
  double left_;
  double granted_;
};

}  // namespace velk::accurate

#endif
