// What a fit is asked: a chain's path list at the initial values, which of
// its elements are free (with bounds, and whether each is fitted in its
// logarithm), the measured data, and the solver's settings.  The data of a
// decay chain are observations of its members: each point names the member
// it measures, and the points of all members are fitted together.  The velk tool
// (velk fit) and the Python package (velk.fit) read their files and
// arguments into this and fit by the one solver of least_squares.h.
#ifndef VELK_FITTING_FIT_PROBLEM_H
#define VELK_FITTING_FIT_PROBLEM_H

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace velk_fitting {

struct FreeElement {
  int element;     // in the path list
  double initial;  // within [low, high]
  double low = 0.0;
  double high = std::numeric_limits<double>::infinity();
  bool log = false;  // fitted in ln x (then low may be 0, initial must be > 0)
};

struct FitProblem {
  std::vector<double> pathList;  // with the initial values in place
  std::vector<FreeElement> free;
  std::vector<double> times;  // positive, in non-decreasing order (repeats allowed) within a member
  std::vector<double> values;
  std::vector<double> sigmas;  // standard deviations; empty: unweighted
  // A decay chain's: the member (from 0, parent first) each point measures;
  // empty for a single-substance chain.
  std::vector<int> members;
};

// The member count of a decay chain's path list; 0 for any other.
int DecayChainMembers(const std::vector<double>& pathList);

struct FitSettings {
  double tolerance = 1e-12;  // relative accuracy asked of the accurate engine
  int maxIterations = 200;
  double stepTolerance = 1e-10;      // relative step that ends the iteration
  double gradientTolerance = 1e-10;  // scaled gradient that ends it
  double confidence = 0.95;          // level of the intervals
};

// Bounds of the settings, and of the work a fit may take: every iteration
// evaluates the chain and its derivatives at every data point.
constexpr int MaxIterationsBound = 100000;
constexpr std::size_t MaxFitPoints = 1000000;

// A problem that cannot be fitted as it stands (too few points, no positive
// value, a bad bound, a decay chain's point without its member, the chain
// not evaluable at the initial values), said in
// words that name no file: the caller adds where the problem came from.
class FitInputError : public std::invalid_argument {
 public:
  enum class Part { Data, Chain, Settings };  // what the reason is about
  FitInputError(Part part, const std::string& reason) : std::invalid_argument(reason), part_(part) {}
  Part part() const { return part_; }

 private:
  Part part_;
};

// Refuses what cannot be fitted, with the reason (FitInputError).
void CheckFitProblem(const FitProblem& problem, const FitSettings& settings);

}  // namespace velk_fitting

#endif
