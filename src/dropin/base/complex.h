// Complex quantities of the inversion as plain pairs of doubles.  Products and
// quotients are formed by explicit formulas at their call sites, never through
// std::complex, whose operators choose their own grouping and special values.
#ifndef VELK_BASE_COMPLEX_H
#define VELK_BASE_COMPLEX_H

namespace velk {

// The one complex type: a real part and an imaginary part, nothing more.
struct ComplexPair {
  double re;
  double im;
};

// The names it goes by where its role matters to the reader:
// the value of one record's transfer function, or of the chain's product, at
// one contour node;
using TransferValue = ComplexPair;
// a point s = (re, im) of the Laplace domain: a contour node;
using NodePoint = ComplexPair;
// a principal square root u + i*w (dispersive_path.h);
using ComplexRoot = ComplexPair;
// a coefficient or a state of the three-term recurrence (recurrence_state.h).
using RecurrenceValue = ComplexPair;

}  // namespace velk

#endif
