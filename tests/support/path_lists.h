// Builders of path-list records for the tests, in the element order of the
// path list: kind code, record length, parameters.
#ifndef VELK_TESTS_SUPPORT_PATH_LISTS_H
#define VELK_TESTS_SUPPORT_PATH_LISTS_H

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace velk_test {

using PathList = std::vector<double>;

inline PathList Source(double rate, double decay, double inventory, double start,
                       double amplitude) {
  return {0, 7, rate, decay, inventory, start, amplitude};
}

inline PathList Leg(double velocity, double dispersivity, double retardation, double decay,
                    double length) {
  return {1, 7, velocity, dispersivity, retardation, decay, length};
}

inline PathList Divisor(double divisor) { return {-1, 3, divisor}; }

inline PathList SolubilitySource(double rate, double decay, double inventory, double start,
                                 double amplitude, double c7, double c8, double c9) {
  return {-2, 10, rate, decay, inventory, start, amplitude, c7, c8, c9};
}

inline PathList Chain(std::initializer_list<PathList> records) {
  PathList list;
  for (const PathList& r : records) list.insert(list.end(), r.begin(), r.end());
  return list;
}

// The unit source F(s) = 1/(s + 1), f(t) = exp(-t).
inline PathList UnitSource() { return Source(1, 0, 1, 0, 1); }

}  // namespace velk_test

#endif
