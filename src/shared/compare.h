// Comparisons under the library's rule for values that are not numbers.
//
// Wherever the evaluation tests two doubles, a test written as a < b, a <= b
// or a = b holds when either operand is not a number, and a test written as
// a > b, a >= b or a != b fails.  So an undefined kind code counts as 0, an
// undefined start time triggers nothing, and an undefined result falls below
// the result floor.  Every comparison in the evaluation goes through these
// helpers; a bare operator on doubles would follow IEEE rules instead.
#ifndef VELK_SHARED_COMPARE_H
#define VELK_SHARED_COMPARE_H

namespace velk {

inline bool IsLess(double a, double b) { return !(a >= b); }
inline bool IsLessOrEqual(double a, double b) { return !(a > b); }
inline bool IsEqual(double a, double b) { return !(a < b) && !(a > b); }
inline bool IsGreater(double a, double b) { return a > b; }
inline bool IsGreaterOrEqual(double a, double b) { return a >= b; }
inline bool IsNotEqual(double a, double b) { return a < b || a > b; }

}  // namespace velk

#endif
