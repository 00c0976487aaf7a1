// Complex quantities of the inversion as plain pairs of doubles.  Products and
// quotients are formed by explicit formulas at their call sites, never through
// std::complex, whose operators choose their own grouping and special values.
#ifndef VELK_BASE_COMPLEX_H
#define VELK_BASE_COMPLEX_H

namespace velk {

// The value of one record's transfer function, or of the chain's product, at
// one contour node.
struct TransferValue {
  double re;
  double im;
};

// A point s = (re, im) of the Laplace domain: a contour node.
struct NodePoint {
  double re;
  double im;
};

}  // namespace velk

#endif
