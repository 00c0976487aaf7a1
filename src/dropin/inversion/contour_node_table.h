// The nodes j >= 1 of a contour of N nodes, computed once and read at each
// pass.
//
// A node's angle theta_j = (j*pi')/N and the factors kappa_j and sigma_j
// derived from it (talbot_contour.h) depend on j and N alone, not on the
// phase time: every pass of an evaluation, and every cell of a batch, walks
// the same nodes.  Up to MaxTabulatedTerms nodes the table computes them once,
// when a pass first needs them, into a fixed array on the caller's stack;
// beyond that bound each node is computed where it is used, as
// ContourNodeAt gives it.  Either way a node holds the very values that
// ContourNodeAt computes, so the evaluation does not depend on the bound.
#ifndef VELK_INVERSION_CONTOUR_NODE_TABLE_H
#define VELK_INVERSION_CONTOUR_NODE_TABLE_H

#include <cstdint>

#include "inversion/talbot_contour.h"

namespace velk {

// 128 nodes of 32 bytes: 4 KiB of stack, and more nodes than the contour
// usually needs.
constexpr int32_t MaxTabulatedTerms = 128;

class ContourNodeTable {
 public:
  explicit ContourNodeTable(int32_t terms) : terms_(terms) {}

  // Computes the nodes when they fit the table and are not computed yet.
  void Fill() {
    if (filled_ || terms_ > MaxTabulatedTerms) return;
    for (int32_t index = 1; index < terms_; ++index) nodes_[index] = ContourNodeAt(index, terms_);
    filled_ = true;
  }

  ContourNode At(int32_t index) const {
    return filled_ ? nodes_[index] : ContourNodeAt(index, terms_);
  }

 private:
  int32_t terms_;
  bool filled_ = false;
  ContourNode nodes_[MaxTabulatedTerms];
};

}  // namespace velk

#endif
