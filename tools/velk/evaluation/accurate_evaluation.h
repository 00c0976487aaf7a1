// The calls into the accurate engine (velk.h): one chain at all its times,
// and which times the engine's error estimate says fall short of the
// tolerance.
//
// The engine evaluates a whole breakthrough curve in one call and returns a
// status: 0 when every estimate is within tolerance * |value|, the number
// of times that are not otherwise, and a negative status for a chain it
// cannot evaluate.  The tool turns a negative status into an InputError
// (exit status 2) with the engine's own message, and names the times that
// fall short in a warning.
#ifndef VELK_TOOL_EVALUATION_ACCURATE_EVALUATION_H
#define VELK_TOOL_EVALUATION_ACCURATE_EVALUATION_H

#include <cstddef>
#include <string>
#include <vector>

#include "input/chain.h"
#include "velk.h"

namespace velk_tool {

constexpr double AccurateDefaultTolerance = VELK_DEFAULT_TOLERANCE;

// The engine returns a value below the underflow limit as 0; such a 0
// meets the tolerance when its error estimate is within this limit too
// (velk.h), and the engine's status counts it otherwise.
constexpr double UnderflowLimit = 1e-300;

struct AccurateCurve {
  std::vector<double> values;
  std::vector<double> errors;  // estimated absolute error of each value
  int status = VELK_OK;
};

// One chain at every time; a chain the engine refuses is an InputError
// naming the chain and the engine's reason (ThrowEngineRefusal).
AccurateCurve EvaluateAccurately(const Chain& chain, const std::vector<double>& times,
                                 double tolerance);

// Every member of a decay chain at every time (velk_evaluate_decay_chain),
// parent first; a refused chain is an InputError, as for EvaluateAccurately.
std::vector<AccurateCurve> EvaluateMembersAccurately(const Chain& chain,
                                                     const std::vector<double>& times,
                                                     double tolerance);

// One chain at every time with the derivatives of each value with respect
// to every element of its path list (time-major: gradients[i * length + e])
// and to time, each with its error estimate (velk_evaluate_gradient).
struct AccurateGradient {
  AccurateCurve curve;
  std::vector<double> gradients;
  std::vector<double> gradientErrors;
  std::vector<double> timeDerivatives;
  std::vector<double> timeDerivativeErrors;
};

// The same for every member of a decay chain
// (velk_evaluate_decay_chain_gradient), parent first.
std::vector<AccurateGradient> EvaluateMemberGradientsAccurately(const Chain& chain,
                                                                const std::vector<double>& times,
                                                                double tolerance);

// A refused chain is an InputError, as for EvaluateAccurately.
AccurateGradient EvaluateGradientAccurately(const Chain& chain, const std::vector<double>& times,
                                            double tolerance);

// The same, but a refused chain gives the engine's negative status in the
// curve (values NaN) instead of an error: for comparisons that can go on
// without it.
AccurateCurve TryEvaluateAccurately(const Chain& chain, const std::vector<double>& times,
                                    double tolerance);

// Whether one estimate falls short, by the rule the engine's status counts:
// error > tolerance * |value|, or for a value of 0 an error above the
// underflow limit (a NaN error falls short).
bool MissesTolerance(double value, double error, double tolerance);

// Indexes of the times whose estimate falls short.
std::vector<std::size_t> TimesMissingTolerance(const std::vector<double>& values,
                                               const std::vector<double>& errors,
                                               double tolerance);

// "<file>: the accurate engine cannot evaluate <chain>: <reason>".
std::string RefusedChainMessage(const Chain& chain, int status);

// A negative status of the engine for this chain as the tool's failure:
// memory or threads that ran out are the machine's (a MachineFailure, exit
// 1), every other status refuses the chain (an InputError, exit 2).
[[noreturn]] void ThrowEngineRefusal(const Chain& chain, int status);

}  // namespace velk_tool

#endif
