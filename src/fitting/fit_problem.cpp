/*
 * Checks a fit's input before any fitting and throws FitInputError at the first rule broken,
 * tagged with the part it concerns. CheckFitProblem compares the lengths first, then the members,
 * then goes through the points, the free parameters and the settings. The order matters: later
 * steps index the arrays by sizes and member numbers that earlier steps have checked.
 */
#include "fitting/fit_problem.h"

#include <cmath>
#include <cstddef>
#include <sstream>

#include "velk.h"

namespace velk_fitting {

using Part = FitInputError::Part;
namespace {

// Six significant digits, switching to exponent form where needed; std::to_string would print 1e-9
// as 0.000000.
std::string Number(double value) {
  std::ostringstream text;
  text.precision(6);
  text << value;
  return text.str();
}

void CheckFree(const FreeElement& free, std::size_t length, std::size_t index) {
  const std::string which =
      "free parameter " + std::to_string(index) + " (element " + std::to_string(free.element) + ")";
  if (free.element < 0 || static_cast<std::size_t>(free.element) >= length)
    throw FitInputError(Part::Chain, which + " lies outside the path list");
  // The bounds may be infinite, which means unbounded on that side; only NaN is refused for them.
  // The initial value must be finite.
  if (!std::isfinite(free.initial) || std::isnan(free.low) || std::isnan(free.high))
    throw FitInputError(Part::Chain, which + ": the initial value and the bounds must be numbers");
  // Equal bounds are refused too: with no range between them, BoundTransform's logistic map has no
  // inverse.
  if (!(free.low < free.high))
    throw FitInputError(Part::Chain, which + ": \"low\" " + Number(free.low) + " must be below \"high\" " +
                                         Number(free.high));
  // A value exactly on a bound passes, since BoundTransform::Internal moves it inside.
  if (free.initial < free.low || free.initial > free.high)
    throw FitInputError(Part::Chain, which + ": the initial value " + Number(free.initial) +
                                         " lies outside [" + Number(free.low) + ", " + Number(free.high) +
                                         "]");
  // A low of 0 is allowed because ln 0 = -inf simply counts as no lower bound in w, but an initial
  // value of 0 would have no finite logarithm to start from.
  if (free.log && !(free.initial > 0.0 && free.low >= 0.0))
    throw FitInputError(Part::Chain, which +
                                         ": a log parameter needs a positive initial value and a low of 0 "
                                         "or more");
}

// The points' members: none for a single-substance chain, one in [0, N) for
// each point of a decay chain of N members.
void CheckMembers(const FitProblem& problem) {
  const int members = DecayChainMembers(problem.pathList);
  if (members == 0) {
    if (!problem.members.empty())
      throw FitInputError(Part::Data,
                          "the data name members, but the chain is not a decay chain: its points "
                          "measure its one substance");
    return;
  }
  // With the lengths equal, members[i] can be read for every point i.
  if (problem.members.size() != problem.times.size())
    throw FitInputError(Part::Data, "the chain is a decay chain of " + std::to_string(members) +
                                        " members: each data point names the member it measures");
  // The range check lets CheckFitProblem use a member number directly as an index.
  for (std::size_t i = 0; i < problem.members.size(); ++i)
    if (problem.members[i] < 0 || problem.members[i] >= members)
      throw FitInputError(Part::Data, "point " + std::to_string(i) + " names member " +
                                          std::to_string(problem.members[i]) +
                                          "; the chain has members 0 to " + std::to_string(members - 1));
}

}  // namespace

int DecayChainMembers(const std::vector<double>& pathList) {
  const int members = velk_decay_chain_members(pathList.data(), static_cast<int>(pathList.size()));
  // Zero and negative results both become 0, so callers need to test only for 0.
  return members > 0 ? members : 0;
}

void CheckFitProblem(const FitProblem& problem, const FitSettings& settings) {
  const std::size_t n = problem.times.size(), p = problem.free.size();
  if (p == 0) throw FitInputError(Part::Chain, "no free parameter: a fit needs at least one");
  // Empty sigmas mean an unweighted fit; otherwise there must be one for each point.
  if (problem.values.size() != n || (!problem.sigmas.empty() && problem.sigmas.size() != n))
    throw FitInputError(Part::Data, "the times, values and sigmas differ in length");
  if (n > MaxFitPoints)
    throw FitInputError(
        Part::Data, std::to_string(n) + " data points; a fit takes at most " + std::to_string(MaxFitPoints));
  // The rank of the Jacobian is at most p, so n > p leaves at least one degree of freedom, by
  // which FillUncertainties divides chi-square. Four points for three parameters pass, three for
  // three do not.
  if (n <= p)
    throw FitInputError(Part::Data, std::to_string(n) + " data points for " + std::to_string(p) +
                                        " free parameters: a fit needs more points than free parameters");
  CheckMembers(problem);
  // The last time of each member so far (one "member" for a single substance).
  const bool byMember = !problem.members.empty();
  // Starting at 0 is below any accepted time, so the first point of each member passes the order
  // test.
  std::vector<double> last(byMember ? static_cast<std::size_t>(DecayChainMembers(problem.pathList)) : 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t member = byMember ? static_cast<std::size_t>(problem.members[i]) : 0;
    // The negated comparison also catches NaN. Order is kept per member: times 1, 2, 1 for members
    // 0, 0, 1 pass, because member 1 has no earlier time, but for a single substance the third
    // point is refused. Equal times pass.
    if (!(problem.times[i] > 0.0) || !std::isfinite(problem.times[i]) || problem.times[i] < last[member])
      throw FitInputError(Part::Data, std::string("the times must be positive, finite and in increasing order") +
                                          (byMember ? " within each member" : "") + " (point " +
                                          std::to_string(i) + ")");
    last[member] = problem.times[i];
    if (!std::isfinite(problem.values[i]))
      throw FitInputError(Part::Data, "value " + std::to_string(i) + " is not a finite number");
    // Each weight is 1 / sigma^2, so a zero sigma would give an infinite one.
    if (!problem.sigmas.empty() && !(problem.sigmas[i] > 0.0 && std::isfinite(problem.sigmas[i])))
      throw FitInputError(Part::Data, "sigma " + std::to_string(i) + " must be positive and finite");
  }
  bool anyPositive = false;
  for (double value : problem.values) anyPositive = anyPositive || value > 0.0;
  if (!anyPositive)
    throw FitInputError(Part::Data,
                        "no value is positive: a chain's output is never negative, so data of "
                        "zeros and negative values cannot be fitted");
  for (std::size_t j = 0; j < p; ++j) CheckFree(problem.free[j], problem.pathList.size(), j);
  if (!(settings.maxIterations >= 1 && settings.maxIterations <= MaxIterationsBound))
    throw FitInputError(Part::Settings,
                        "the iteration limit must lie between 1 and " + std::to_string(MaxIterationsBound));
  // Both ends are excluded: at 1 the quantile, and so the intervals, would be infinite, and at 0
  // they would have no width. NaN fails the test as well.
  if (!(settings.confidence > 0.0 && settings.confidence < 1.0))
    throw FitInputError(Part::Settings,
                        "the confidence must lie between 0 and 1, not " + Number(settings.confidence));
  // Zero is accepted; NaN is refused along with negative values.
  if (!(settings.stepTolerance >= 0.0 && settings.gradientTolerance >= 0.0))
    throw FitInputError(Part::Settings, "the step and gradient tolerances cannot be negative");
}

}  // namespace velk_fitting
