// One source term's kernel K(s) = prod_j 1/(s + p_j) * B(s) * prod_l H_l(s)
// (see chain/chain_model.h), to be inverted at a time tau after the term's
// delay.
#ifndef VELK_ACCURATE_CONTOUR_TERM_KERNEL_H
#define VELK_ACCURATE_CONTOUR_TERM_KERNEL_H

#include "chain/chain_model.h"
#include "numeric/work_budget.h"

namespace velk::accurate {

struct TermKernel {
  const Leg* legs;
  int legCount;
  const double* poles;
  int poleCount;
  double plateauWidth;  // width of B; 0 for none
  // The work its contour sums may still take (numeric/work_budget.h), or
  // null: each sum at most MaxContourNodes nodes.
  WorkBudget* budget = nullptr;
};

}  // namespace velk::accurate

#endif
