// The floor of an evaluation: the elementary functions that its contour nodes
// need and that no way of evaluating them can avoid.
//
// Per node j >= 1 the contour needs tan(theta_j); DirectSum needs exp, cos and
// sin of s_j*tau (node 0 too), the recurrences exp((kappa_j*lambda)*tau)
// (node 0: exp(lambda*tau)).  Each record adds its own:
//   first-order source     exp(-(decay*t0))
//   dispersive leg         3 square roots, exp, cos and sin
//   divisor                none
//   solubility-limited     none (quotients only), in its SolubilityLimited
//   source                 regime, the only one the cases use
// The once-per-pass functions of the recurrences' finish are not counted:
// DirectSum has none, so they are not unavoidable.
//
// The arguments are the real ones: the nodes are placed by the contour's own
// functions for the phase times the evaluation inverts at, and each record's
// arguments are formed from its node as the record forms them.
#ifndef VELK_BENCH_ELEMENTARY_FLOOR_H
#define VELK_BENCH_ELEMENTARY_FLOOR_H

#include <cstdint>
#include <vector>

#include "bench_chains.h"

namespace velk_bench {

enum class SummationFamily { Direct, Recurrence };

enum class Entry { Manypath, ManypathArray };

struct ElementaryArguments {
  std::vector<double> tangent;
  std::vector<double> exponential;
  std::vector<double> squareRoot;
  std::vector<double> cosineSine;  // cos and sin of the same argument
  int64_t nodes = 0;
};

// The contour nodes one evaluation walks: terms per pass.
int64_t NodesOfEvaluation(const PathList& list, double time, int32_t terms, Entry entry);

// Appends the arguments of every elementary function of one evaluation.
void AddEvaluationArguments(const PathList& list, double time, int32_t terms,
                            SummationFamily family, Entry entry, ElementaryArguments& out);

// Calls every function once on its argument; what the floor case times.
void SpendElementaryFunctions(const ElementaryArguments& arguments);

}  // namespace velk_bench

#endif
