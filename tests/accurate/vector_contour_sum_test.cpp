// The contour's vector sums against the node-by-node sums SumContour<double>
// and SumContourCentred (every exponent relative to the crossing), on every
// instruction set this processor can run (the portable baseline
// forced as well as the widest): over a table of kernels (one leg from mild
// to steep, decaying legs, chains of up to 64 legs, legs with matrix
// diffusion or mobile-immobile exchange, poles, plateaus), over every term
// of every chain of the reference table, and on a contour wide enough that
// the exponent's phase leaves the vector sine's range.
//
// Agreement required of every sum:
//   |vector - scalar| <= 1e-13 |scalar| + rounding(vector) + rounding(scalar)
// (two sums of the same terms, each within its own rounding estimate of the
// exact sum), each error estimate within a factor 2 of the scalar one or
// apart by no more than twice that bound, and the same number of nodes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include "chain/chain_model.h"
#include "chain/read_chain.h"
#include "contour/contour_plan.h"
#include "contour/contour_sum.h"
#include "contour/far_excess.h"
#include "contour/saddle_point.h"
#include "contour/term_kernel.h"
#include "contour/vector_contour_sum.h"
#include "reference_table.h"

namespace velk::accurate {
namespace {

constexpr double RelativeAgreement = 1e-13;
constexpr double EstimateFactor = 2.0;

// Leg records of a path list: the plain leg (kind 1), the leg with matrix
// diffusion (kind 101) and the leg with mobile-immobile exchange (kind 102).
std::vector<double> PlainLeg(double velocity, double dispersivity, double retardation,
                             double decay, double length) {
  return {1, 7, velocity, dispersivity, retardation, decay, length};
}
std::vector<double> MatrixLeg(double velocity, double dispersivity, double retardation,
                              double decay, double length, double halfAperture, double porosity,
                              double diffusivity, double matrixRetardation, double depth) {
  return {101, 12, velocity, dispersivity, retardation, decay, length,
          halfAperture, porosity, diffusivity, matrixRetardation, depth};
}
std::vector<double> ExchangeLeg(double velocity, double dispersivity, double retardation,
                                double decay, double length, double rate, double capacity) {
  return {102, 9, velocity, dispersivity, retardation, decay, length, rate, capacity};
}

std::vector<double> Chain(const std::vector<std::vector<double>>& records) {
  std::vector<double> list;
  for (const auto& r : records) list.insert(list.end(), r.begin(), r.end());
  return list;
}

struct KernelCase {
  std::string name;
  std::vector<double> legRecords;  // a path list of legs only
  std::vector<double> poles;
  double plateauWidth;
  std::vector<double> times;  // as fractions of the legs' advective arrival
};

std::vector<KernelCase> KernelTable() {
  const std::vector<double> wide{0.05, 0.3, 0.8, 1.0, 1.2, 3.0, 10.0};
  const std::vector<double> narrow{0.99, 0.999, 1.0, 1.001, 1.01};
  const auto one = PlainLeg(1, 0.1, 1, 0, 10);
  const auto steep = PlainLeg(1, 1e-3, 1, 0, 100);
  const auto decaying = PlainLeg(2, 0.5, 3, 0.05, 20);
  const auto three = Chain({one, PlainLeg(0.5, 1, 2, 0.01, 5), PlainLeg(3, 0.02, 1.5, 0, 30)});
  std::vector<std::vector<double>> twenty, full;
  for (int l = 0; l < 20; ++l)
    twenty.push_back(PlainLeg(1 + 0.1 * l, 0.05 + 0.02 * l, 1 + 0.5 * (l % 3), 0.001 * l, 5 + l));
  for (int l = 0; l < MaxLegs; ++l) full.push_back(PlainLeg(1, 0.2, 1, 0, 2));
  const auto unlimitedMatrix = MatrixLeg(1, 0.1, 1, 0, 10, 1e-3, 0.1, 1e-6, 2, 0);
  const auto finiteMatrix = MatrixLeg(1, 0.5, 1, 0.01, 20, 1e-3, 0.3, 1e-4, 1, 0.05);
  const auto exchange = ExchangeLeg(1, 0.2, 1, 0, 10, 0.05, 2);

  return {
      {"one leg", one, {}, 0, wide},
      {"steep front", steep, {}, 0, narrow},
      {"very steep front", PlainLeg(2, 1e-5, 1.5, 0, 300), {}, 0, narrow},
      {"decaying leg", decaying, {}, 0, wide},
      {"dispersed leg", PlainLeg(0.1, 50, 1, 0, 10), {}, 0, wide},
      {"three legs", three, {}, 0, wide},
      {"twenty legs", Chain(twenty), {}, 0, wide},
      {"sixty-four legs", Chain(full), {}, 0, {0.5, 1.0, 1.5}},
      {"constant release", one, {0}, 0, wide},
      {"two poles", three, {0, 0.3}, 0, wide},
      {"decay faster than the leg", decaying, {2.5}, 0, wide},
      {"steep front with a pole", steep, {0.01}, 0, narrow},
      // A plateau's kernel serves only once the plateau has ended (tau > width).
      {"plateau", one, {}, 5, {0.501, 0.55, 0.8, 1.2, 1.4, 1.6, 2, 4}},
      {"plateau with a pole", three, {0.1}, 20, {0.5, 0.8, 1.0, 1.2, 3.0, 10.0}},
      {"plateau after a steep front", steep, {}, 2, {0.999, 1.0, 1.01, 1.02, 1.03}},
      {"long plateau", decaying, {0}, 500, {16.7, 17, 17.7, 20, 33, 100}},
      {"unlimited matrix", unlimitedMatrix, {}, 0, wide},
      {"finite matrix", finiteMatrix, {}, 0, wide},
      {"finite matrix after a plain leg", Chain({one, finiteMatrix}), {0}, 0, wide},
      {"mobile-immobile exchange", exchange, {}, 0, wide},
      {"exchange, matrix and plain legs", Chain({exchange, unlimitedMatrix, decaying}), {0.02}, 30,
       {1.0, 1.5, 3.0, 10.0}},
  };
}

// The instruction sets compiled into the vector sum that this processor
// runs, the portable baseline among them.
std::vector<std::int64_t> RunnableTargets() {
  hwy::SetSupportedTargetsForTest(0);
  const std::int64_t runnable = VectorContourCompiledTargets() &
                                (hwy::SupportedTargets() | HWY_EMU128 | HWY_SCALAR);
  std::vector<std::int64_t> targets;
  for (int bit = 0; bit < 63; ++bit)
    if (runnable & (std::int64_t{1} << bit)) targets.push_back(std::int64_t{1} << bit);
  return targets;
}

bool EstimateAgrees(double vector, double scalar, double slack);

// The agreement of the two sums on one contour.
void ExpectAgreement(const ContourResult& vector, const ContourResult& scalar) {
  EXPECT_TRUE(std::isfinite(scalar.value));
  const double bound =
      RelativeAgreement * std::abs(scalar.value) + vector.rounding + scalar.rounding;
  EXPECT_LE(std::abs(vector.value - scalar.value), bound)
      << "scalar " << scalar.value << " vector " << vector.value;
  EXPECT_TRUE(EstimateAgrees(vector.discretisation, scalar.discretisation, 2 * bound))
      << "discretisation: scalar " << scalar.discretisation << " vector "
      << vector.discretisation;
  EXPECT_TRUE(EstimateAgrees(vector.truncation, scalar.truncation, 2 * bound))
      << "truncation: scalar " << scalar.truncation << " vector " << vector.truncation;
  EXPECT_TRUE(EstimateAgrees(vector.rounding, scalar.rounding, 0.0))
      << "rounding: scalar " << scalar.rounding << " vector " << vector.rounding;
  EXPECT_EQ(vector.nodes, scalar.nodes);
}

bool EstimateAgrees(double vector, double scalar, double slack) {
  if (std::abs(vector - scalar) <= slack) return true;
  return vector <= EstimateFactor * scalar && scalar <= EstimateFactor * vector;
}

// Compares the two sums on one kernel at a time, for two tolerances and the
// first three steps; returns how many sums it compared.
int CompareOnKernel(const TermKernel& kernel, double tau, const std::string& trace) {
  int compared = 0;
  for (double tolerance : {1e-7, 1e-11}) {
    for (int refinement = 0; refinement <= 2; ++refinement) {
      const ContourPlan plan = PlanContour(kernel, tau, tolerance, refinement);
      const ContourResult scalar = SumContour<double>(kernel, tau, plan, tolerance);
      const ContourResult vector = SumContourVector(kernel, tau, plan, tolerance);
      SCOPED_TRACE(trace + ", tau " + std::to_string(tau) + ", tolerance " +
                   std::to_string(tolerance) + ", refinement " + std::to_string(refinement));
      ExpectAgreement(vector, scalar);
      {
        SCOPED_TRACE("exponents relative to the crossing");
        ExpectAgreement(SumContourCentredVector(kernel, tau, plan, tolerance),
                        SumContourCentred(kernel, tau, plan, tolerance));
      }
      ++compared;
    }
  }
  return compared;
}

int CompareOnTable(const std::string& target) {
  int compared = 0;
  for (const KernelCase& c : KernelTable()) {
    ChainModel model;
    EXPECT_EQ(ReadChain(c.legRecords.data(), static_cast<int>(c.legRecords.size()), &model), 0)
        << c.name;
    double arrival = 0;
    for (int l = 0; l < model.legCount; ++l) arrival += model.legs[l].arrival;
    const TermKernel kernel{model.legs, model.legCount, c.poles.data(),
                            static_cast<int>(c.poles.size()), c.plateauWidth};
    for (double fraction : c.times)
      compared += CompareOnKernel(kernel, fraction * arrival, target + ", " + c.name);
  }
  return compared;
}

// The chains of the reference table, each term's kernel at each time as the
// engine forms it (chain/chain_model.h, evaluation/evaluate_chain.cpp).
int CompareOnReferenceChains(const std::string& target) {
  int compared = 0;
  for (const velk::test::ReferenceCurve& curve :
       velk::test::ReadReferenceCurves(VELK_REFERENCE_TABLE)) {
    ChainModel model;
    if (ReadChain(curve.pathList.data(), static_cast<int>(curve.pathList.size()), &model) != 0)
      continue;  // a chain the engine refuses
    for (std::size_t i = 0; i < curve.times.size(); ++i) {
      for (int t = 0; t < model.termCount; ++t) {
        const SourceTerm& term = model.terms[t];
        const double tau = curve.times[i] - term.delay;
        if (!(tau > 0)) continue;
        double poles[MaxPolesPerTerm + 1];
        int poleCount = term.poleCount;
        for (int j = 0; j < poleCount; ++j) poles[j] = term.poles[j];
        double plateau = term.plateauWidth;
        if (plateau > 0 && tau <= plateau) {
          poles[poleCount++] = 0.0;
          plateau = 0;
        }
        const TermKernel kernel{model.legs, model.legCount, poles, poleCount, plateau};
        // A kernel without singularities (a finished plateau alone) has no contour.
        if (model.legCount == 0 && poleCount == 0) continue;
        compared += CompareOnKernel(kernel, tau, target + ", " + curve.labels[i]);
      }
    }
  }
  return compared;
}

TEST(VectorContourSum, RunsOnTheBaselineAndTheWidestInstructionSet) {
  const std::vector<std::int64_t> targets = RunnableTargets();
  ASSERT_FALSE(targets.empty());
  // Highway's bits run from the widest (lowest bit) to the portable baseline.
  EXPECT_TRUE(targets.back() == HWY_EMU128 || targets.back() == HWY_SCALAR)
      << hwy::TargetName(targets.back());
  hwy::SetSupportedTargetsForTest(0);
  EXPECT_EQ(VectorContourTarget(), targets.front()) << hwy::TargetName(VectorContourTarget());
}

// No plan's contour turns the exponent's phase beyond the range in which the
// vector sine and cosine keep their accuracy; this one, far wider than the
// plan for its kernel (a single pole at -1e9, tau 0.1), does from node 20
// on, where the terms are still of order one, and the lanes beyond it take
// the C library's functions.
TEST(VectorContourSum, AgreesWhereThePhaseLeavesTheVectorSineRange) {
  const double pole = 1e9, tau = 0.1, tolerance = 1e-9;
  const TermKernel kernel{nullptr, 0, &pole, 1, 0};
  ContourPlan plan = PlanContour(kernel, tau, tolerance, 0);
  plan.scale = 1e9;
  plan.focus = 1.0 - 1e9;
  plan.step = 1e-5;
  plan.logScale = 0;
  plan.minimumNodes = 100;
  const ContourResult scalar = SumContour<double>(kernel, tau, plan, tolerance);
  // The phase 2 d u tau reaches 39000 at node 20 of 100.
  ASSERT_GE(scalar.nodes, 100);
  ASSERT_GT(2 * plan.scale * plan.step * 20 * tau, 39000.0);
  for (std::int64_t target : RunnableTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(hwy::TargetName(target));
    ExpectAgreement(SumContourVector(kernel, tau, plan, tolerance), scalar);
  }
  hwy::SetSupportedTargetsForTest(0);
}

TEST(VectorContourSum, AgreesWithTheScalarSumOnEveryInstructionSet) {
  for (std::int64_t target : RunnableTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    ASSERT_EQ(VectorContourTarget(), target) << hwy::TargetName(target);
    EXPECT_GT(CompareOnTable(hwy::TargetName(target)), 500);
    EXPECT_GT(CompareOnReferenceChains(hwy::TargetName(target)), 500);
  }
  hwy::SetSupportedTargetsForTest(0);
}

// The far part's samples (contour/far_excess.h), a vector at a time, are the
// point-by-point samples bit for bit on every instruction set: the plans
// that rest on them do not depend on which one ran.  Over the table's
// kernels of several legs, on parabolas about each time's saddle point,
// narrow and wide, reaching far out and past the moduli's direct range.
TEST(VectorContourSum, FarPartSamplesAreTheScalarOnesOnEveryInstructionSet) {
  int compared = 0;
  for (std::int64_t target : RunnableTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(hwy::TargetName(target));
    for (const KernelCase& c : KernelTable()) {
      ChainModel model;
      ASSERT_EQ(ReadChain(c.legRecords.data(), static_cast<int>(c.legRecords.size()), &model), 0);
      if (model.legCount < 2) continue;
      LegConstants<double> legs[MaxLegs];
      for (int l = 0; l < model.legCount; ++l) legs[l] = MakeLegConstants<double>(model.legs[l]);
      double arrival = 0;
      for (int l = 0; l < model.legCount; ++l) arrival += model.legs[l].arrival;
      const TermKernel kernel{model.legs, model.legCount, c.poles.data(),
                              static_cast<int>(c.poles.size()), 0.0};
      for (double fraction : c.times) {
        const double tau = fraction * arrival;
        const SaddlePoint saddle = FindSaddlePoint(kernel, tau);
        for (double widen : {0.01, 1.0, 100.0})
          for (double far : {1.0, 30.0, 1e80}) {
            const double scale = widen * (saddle.location - saddle.focus);
            double expected = -INFINITY;
            for (int j = 1; j <= FarSamples; ++j) {
              const double sample =
                  FarLogTerm(kernel, legs, tau, saddle.focus, scale, FarSamplePoint(far, j));
              expected = std::isnan(sample) ? sample : std::fmax(expected, sample);
              if (std::isnan(expected)) break;
            }
            const double vector = LargestFarLogTerm(kernel, legs, tau, saddle.focus, scale, far);
            EXPECT_TRUE(vector == expected || (std::isnan(vector) && std::isnan(expected)))
                << c.name << ", tau " << tau << ", scale " << scale << ", far " << far
                << ": vector " << vector << " scalar " << expected;
            ++compared;
          }
      }
    }
  }
  hwy::SetSupportedTargetsForTest(0);
  EXPECT_GT(compared, 100);
}

// At a time so soon after the term's start that 1/tau overflows (the fuzz
// target's subnormal times) no parabola can be placed in doubles: the plan
// places none, and every sum of it is unknown (an infinite error) without a
// node, where it took the node limit of terms that were not numbers.  At a
// small time within the range one is placed.
TEST(ContourPlan, PlacesNoParabolaWhereOneOverTheTimeOverflows) {
  const std::vector<double> legRecord = PlainLeg(1, 1e-3, 1, 0, 1e-3);
  ChainModel model;
  ASSERT_EQ(ReadChain(legRecord.data(), static_cast<int>(legRecord.size()), &model), 0);
  const double pole = 1.0, tolerance = 1e-12;
  const TermKernel poleAlone{nullptr, 0, &pole, 1, 0};
  const TermKernel poleAndLeg{model.legs, model.legCount, &pole, 1, 0};
  for (const TermKernel& kernel : {poleAlone, poleAndLeg}) {
    EXPECT_TRUE(PlacesParabola(PlanContour(kernel, 1e-3, tolerance, 0)));
    for (double tau : {1e-310, 5e-324}) {
      const ContourPlan plan = PlanContour(kernel, tau, tolerance, 0);
      SCOPED_TRACE("legs " + std::to_string(kernel.legCount) + ", tau " + std::to_string(tau));
      EXPECT_FALSE(PlacesParabola(plan));
      for (const ContourResult& r :
           {SumContour<double>(kernel, tau, plan, tolerance), SumContourVector(kernel, tau, plan, tolerance),
            SumContourCentred(kernel, tau, plan, tolerance),
            SumContour<DoubleDouble>(kernel, tau, plan, tolerance),
            SumContour<Quad>(kernel, tau, plan, tolerance)}) {
        EXPECT_EQ(r.nodes, 0);
        EXPECT_EQ(r.discretisation + r.truncation + r.rounding, INFINITY);
      }
    }
  }
}

}  // namespace
}  // namespace velk::accurate
