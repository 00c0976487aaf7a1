// The ways of summing the nodes of a pass (the `method` argument).
//
// Each method is a small type with the same three steps, called by the pass:
//   Start(pass, p0)  after the walk of node 0, from its product P_0
//   Take(pass, p)    after the walk of each further node, in the method's order
//   Finish(pass)     after the last node: the pass result
// and a constant kOrder saying whether it takes nodes 1..N-1 or N-1..1.
// `pass` is the PassClock in force, from which a method reads the contour,
// the node and the contour settings.
#ifndef VELK_INVERSION_SUMMATION_METHOD_H
#define VELK_INVERSION_SUMMATION_METHOD_H

#include <cstdint>

namespace velk {

enum class SummationMethod : int32_t {
  DirectSum = 0,
  ForwardRecurrence = 1,
  BackwardRecurrence = -1,
};

enum class NodeOrder { Ascending, Descending };

}  // namespace velk

#endif
