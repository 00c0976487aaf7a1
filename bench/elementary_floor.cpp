/*
 * Collects the arguments of the elementary functions that one contour evaluation calls, then calls
 * those functions on them alone, so that their bare cost can be timed. The phase times come first,
 * one per pass; each pass places its contour nodes, and each node appends the arguments of the
 * summation and then those of the records in the path list. The arguments gather in an
 * ElementaryArguments that the caller owns, which is only appended to here and is read by the
 * spending step.
 */
#include "elementary_floor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>

#include "shared/compare.h"
#include "inversion/talbot_contour.h"
#include "transfer/dispersive_path.h"
#include "shared/path_list.h"
#include "shared/path_walk.h"
#include "transfer/phase_clock.h"
#include "transfer/solubility_regime.h"

namespace velk_bench {
namespace {

velk::PathListView View(const PathList& list) {
  return {list.data(), static_cast<int32_t>(list.size())};
}

velk::EntryPoint CoreEntry(Entry entry) {
  return entry == Entry::Manypath ? velk::EntryPoint::Manypath
                                  : velk::EntryPoint::ManypathArray;
}

// The phase time of each pass.  Only what the cases use is supported: sources
// that start at 0 or before the time, and a solubility-limited source in its
// SolubilityLimited regime.
std::vector<double> PhaseTimes(const PathList& list, double time, Entry entry) {
  // A list whose first record is this source can need two passes: one timed from the source's
  // start, and a second timed from its depletion once the time lies beyond it. With a start of 0,
  // depletion at 30 and time 100, the phase times are 100 and 70.
  if (list[velk::KindElement] == -2.0) {
    const velk::SolubilitySourceRecord src = velk::ReadSolubilitySourceRecord(list.data());
    const velk::RegimeDecision decision = velk::DecideSourceRegime(src, CoreEntry(entry));
    if (decision.regime != velk::SourceRegime::SolubilityLimited) {
      throw std::invalid_argument("floor: solubility regime not supported");
    }
    const double firstPhase = time - src.startTime;
    if (time - decision.depletionTime > 0.0) return {firstPhase, time - decision.depletionTime};
    return {firstPhase};
  }
  double phaseTime = time;
  velk::WalkPathList(View(list), [&](int32_t start) {
    const double* record = list.data() + start;
    if (record[velk::KindElement] == 0.0 && record[5] != 0.0) phaseTime = time - record[5];
    return true;
  });
  // Written as a negated comparison so that a NaN phase time is rejected along with zero and
  // negative ones.
  if (!(phaseTime > 0.0)) throw std::invalid_argument("floor: time before the start");
  return {phaseTime};
}

// The arguments of a dispersive leg's functions at node s, formed as the leg
// forms them.
void AddLegArguments(const double* record, velk::NodePoint s, ElementaryArguments& out) {
  const double velocity = record[2];
  const double dispersivity = record[3];
  const double retardation = record[4];
  const double decay = record[5];
  const double length = record[6];
  const double x = ((((s.re + decay) * dispersivity) * retardation) * 4.0) / velocity + 1.0;
  const double y = (((s.im * dispersivity) * retardation) * 4.0) / velocity;
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  // Dividing the smaller magnitude by the larger keeps r at most 1, so r * r cannot overflow.
  const bool imaginaryLarger = ax < ay;
  const double r = imaginaryLarger ? ax / ay : ay / ax;
  const double hypotenuse = std::sqrt(r * r + 1.0);
  // The three roots together give a part of the complex root. For x = 3, y = 4: r = 0.75, the
  // hypotenuse is 1.25, the third argument is 1, and sqrt(4) * sqrt(1) = 2, the real part of
  // sqrt(3 + 4i).
  out.squareRoot.push_back(imaginaryLarger ? ay : ax);
  out.squareRoot.push_back(r * r + 1.0);
  out.squareRoot.push_back((hypotenuse + (imaginaryLarger ? r : 1.0)) * 0.5);
  const velk::ComplexRoot root = velk::ComplexSqrt(x, y);
  const double halfPeclet = length / (dispersivity + dispersivity);
  out.exponential.push_back(halfPeclet - halfPeclet * root.re);
  out.cosineSine.push_back(-(halfPeclet * root.im));
}

void AddRecordArguments(const PathList& list, velk::NodePoint s, ElementaryArguments& out) {
  velk::WalkPathList(View(list), [&](int32_t start) {
    const double* record = list.data() + start;
    switch (velk::ClassifyRecord(record[velk::KindElement])) {
      case velk::RecordKind::ExponentialSource:
        // The node does not enter this argument, yet it is appended at every node, so the floor
        // counts one exp per node for it.
        out.exponential.push_back(-(record[3] * record[5]));
        break;
      case velk::RecordKind::DispersivePath:
        AddLegArguments(record, s, out);
        break;
      case velk::RecordKind::SolubilityLimitedSource:
      case velk::RecordKind::DivisorPath:
        break;
    }
    return true;
  });
}

}  // namespace

// Passes times terms: two phase times at 20 terms make 40 nodes, the same amount
// AddEvaluationArguments adds to out.nodes.
int64_t NodesOfEvaluation(const PathList& list, double time, int32_t terms, Entry entry) {
  return static_cast<int64_t>(PhaseTimes(list, time, entry).size()) * terms;
}

void AddEvaluationArguments(const PathList& list, double time, int32_t terms,
                            SummationFamily family, Entry entry, ElementaryArguments& out) {
  const velk::ContourSettings settings{Contour.shift, Contour.aspect, Contour.scale, terms};
  // The phase times are complete before the first append, so a list they reject by throwing leaves
  // out unchanged.
  for (const double phaseTime : PhaseTimes(list, time, entry)) {
    const velk::TalbotContour contour = velk::ContourForPhaseTime(phaseTime, settings);
    for (int32_t j = 0; j < terms; ++j) {
      const velk::ContourNode node =
          j == 0 ? velk::FirstContourNode() : velk::ContourNodeAt(j, terms);
      const velk::NodePoint s = velk::PlaceNode(node, contour.contourParameter, settings);
      // Node 0 has no tangent, so a pass of 20 terms appends 19.
      if (j != 0) out.tangent.push_back(node.theta);
      if (family == SummationFamily::Direct) {
        out.exponential.push_back(s.re * phaseTime);
        out.cosineSine.push_back(s.im * phaseTime);
      } else {
        // This exponent is real, so the recurrences add no cosine or sine of their own; those in
        // the list then come from the legs.
        out.exponential.push_back((node.thetaCotTheta * contour.contourParameter) * phaseTime);
      }
      AddRecordArguments(list, s, out);
      ++out.nodes;
    }
  }
}

void SpendElementaryFunctions(const ElementaryArguments& arguments) {
  // DoNotOptimize keeps the compiler from dropping calls whose results nobody reads.
  for (const double a : arguments.tangent) benchmark::DoNotOptimize(std::tan(a));
  for (const double a : arguments.exponential) benchmark::DoNotOptimize(std::exp(a));
  for (const double a : arguments.squareRoot) benchmark::DoNotOptimize(std::sqrt(a));
  for (const double a : arguments.cosineSine) {
    benchmark::DoNotOptimize(std::cos(a));
    benchmark::DoNotOptimize(std::sin(a));
  }
}

}  // namespace velk_bench
