// Every record must lie inside the list and have exactly its kind's length
// (a leg's retardations are one per member), every value must be finite and
// every parameter physical (velocity, dispersivity, length, retardations and
// divisors positive; decay constants, inventories, rates, the amplitude and
// the start time not negative; branching fractions within [0, 1]).  A leg with storage
// (matrix diffusion, exchange) is refused with a status of its own; so is a
// single-substance record (a source, or a leg with one retardation and its
// own decay), which has no meaning among the members.
#include "decay/read_decay_chain.h"

#include <cfloat>
#include <cmath>

#include "chain/record_walk.h"
#include "decay/divided_differences.h"
#include "decay/member_transforms.h"
#include "shared/path_list.h"
#include "shared/record_kind_table.h"
#include "shared/record_layout.h"
#include "velk.h"

namespace velk::accurate {
namespace {

namespace source = velk::record_layout::decay_chain_source;
namespace decay_leg = velk::record_layout::decay_leg;

bool AllFinite(const double* record, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(record[i])) return false;
  return true;
}

int ReadSource(const double* r, int available, DecayChain* chain) {
  if (available < source::FirstMember) return VELK_ERROR_MALFORMED_PATH_LIST;
  if (!AllFinite(r, source::FirstMember)) return VELK_ERROR_NON_FINITE_PARAMETER;
  const double count = r[source::MemberCount];
  if (!(count >= 1 && count <= MaxDecayMembers && count == std::floor(count)))
    return VELK_ERROR_PARAMETER_OUT_OF_RANGE;
  const int n = static_cast<int>(count);
  if (r[LengthElement] != source::RecordLength(n) || available < source::RecordLength(n))
    return VELK_ERROR_MALFORMED_PATH_LIST;
  if (!AllFinite(r, source::RecordLength(n))) return VELK_ERROR_NON_FINITE_PARAMETER;
  chain->memberCount = n;
  chain->startTime = r[source::StartTime];
  chain->amplitude = r[source::Amplitude];
  if (chain->amplitude < 0 || chain->startTime < 0) return VELK_ERROR_PARAMETER_OUT_OF_RANGE;
  for (int i = 0; i < n; ++i) {
    const double* m = r + source::FirstMember + source::MemberStride * i;
    DecayMember& member = chain->members[i];
    member = DecayMember{m[source::MemberDecay], m[source::MemberInventory], m[source::MemberRate],
                         m[source::MemberBranching]};
    if (member.decay < 0 || member.inventory < 0 || member.rate < 0 || member.branching < 0 ||
        member.branching > 1)
      return VELK_ERROR_PARAMETER_OUT_OF_RANGE;
  }
  return VELK_OK;
}

void DeriveLegConstants(DecayLeg* leg) {
  leg->peclet = leg->length / (2 * leg->dispersivity);
  leg->wPerQ = 4 * leg->dispersivity / leg->velocity;
}

int ReadLeg(const double* r, int available, int start, DecayChain* chain) {
  const int n = chain->memberCount;
  if (r[LengthElement] != decay_leg::RecordLength(n) || available < decay_leg::RecordLength(n))
    return VELK_ERROR_MALFORMED_PATH_LIST;
  if (!AllFinite(r, decay_leg::RecordLength(n))) return VELK_ERROR_NON_FINITE_PARAMETER;
  if (chain->legCount == MaxLegs) return VELK_ERROR_TOO_MANY_RECORDS;
  DecayLeg& leg = chain->legs[chain->legCount++];
  leg.velocity = r[decay_leg::Velocity];
  leg.dispersivity = r[decay_leg::Dispersivity];
  leg.length = r[decay_leg::Length];
  if (leg.dispersivity == 0) return VELK_ERROR_ZERO_DISPERSIVITY;
  if (!(leg.velocity > 0) || !(leg.dispersivity > 0) || !(leg.length > 0))
    return VELK_ERROR_PARAMETER_OUT_OF_RANGE;
  for (int i = 0; i < n; ++i) {
    leg.retardation[i] = r[decay_leg::FirstRetardation + i];
    if (!(leg.retardation[i] > 0)) return VELK_ERROR_PARAMETER_OUT_OF_RANGE;
  }
  DeriveLegConstants(&leg);
  leg.recordStart = start;
  if (!std::isfinite(leg.peclet) || !std::isfinite(leg.wPerQ) || !(leg.wPerQ > 0))
    return VELK_ERROR_PARAMETER_OUT_OF_RANGE;
  return VELK_OK;
}

// The binary orders of the amplitude times the largest inventory beyond
// which they are taken out of the transforms (decay_chain_model.h).
constexpr int ScaledOrders = 500;

// M(t0) = exp(-t0 Lambda) M(0), Lambda the bidiagonal decay matrix: Bateman's
// solution by the divided differences of exp(-t0 z) at the decay constants,
// whose terms are all non-negative.
void GrowIn(DecayChain* chain) {
  const int n = chain->memberCount;
  Complex<double> nodes[MaxDecayMembers] = {}, x[MaxDecayMembers] = {}, y[MaxDecayMembers] = {};
  double couplings[MaxDecayMembers] = {}, xError[MaxDecayMembers] = {}, yError[MaxDecayMembers] = {};
  for (int i = 0; i < n; ++i) {
    nodes[i] = Complex<double>{chain->members[i].decay, 0.0};
    couplings[i] = chain->members[i].branching * chain->members[i].decay;
    x[i] = Complex<double>{chain->members[i].inventory, 0.0};
    xError[i] = 0;
  }
  ApplyBidiagonalFunction(IngrowthFunction{chain->startTime, nodes}, nodes, couplings, n, x, xError,
                          y, yError);
  double largest = 0;
  for (int i = 0; i < n; ++i) {
    chain->startInventory[i] = std::fmax(y[i].re, 0.0);
    chain->startInventoryError[i] =
        y[i].re > 0 ? yError[i] / y[i].re + 2 * DBL_EPSILON : 0.0;
    largest = std::fmax(largest, chain->startInventory[i]);
  }
  // The binary orders of the amplitude and the largest inventory out of the
  // transforms where their product leaves [2^-500, 2^500] (a release k Mhat
  // is at most the inventory).
  chain->releaseAmplitude = chain->amplitude;
  chain->outflowExponent = 0;
  int amplitudeOrder = 0, inventoryOrder = 0;
  const double amplitudeMantissa = std::frexp(chain->amplitude, &amplitudeOrder);
  std::frexp(largest, &inventoryOrder);
  const int order = amplitudeOrder + inventoryOrder;
  if (chain->amplitude > 0 && largest > 0 && std::abs(order) > ScaledOrders) {
    chain->releaseAmplitude = amplitudeMantissa;
    for (int i = 0; i < n; ++i) chain->startInventory[i] = std::ldexp(chain->startInventory[i], -inventoryOrder);
    chain->outflowExponent = order;
  }
}

}  // namespace

bool IsDecayChainKind(double kindCode) {
  return records::InfoOf(records::KindOfCode(kindCode)).decayChain;
}

int ReadDecayChain(const double* pathList, int length, DecayChain* chain) {
  chain->memberCount = 0;
  chain->legCount = 0;
  chain->divisor = ScaledOf(1);
  if (!std::isfinite(pathList[LengthElement])) return VELK_ERROR_NON_FINITE_PARAMETER;
  int status = VELK_OK;
  const WalkEnd end = WalkRecordsWithin(PathListView{pathList, length}, [&](int32_t start) {
    const double* record = pathList + start;
    const int available = length - start;
    if (available < 2 || !AllFinite(record, 2)) {
      status = available < 2 ? VELK_ERROR_MALFORMED_PATH_LIST : VELK_ERROR_NON_FINITE_PARAMETER;
      return false;
    }
    const double kind = record[KindElement];
    if (start == 0) {
      status = kind == source::KindCode ? ReadSource(record, available, chain)
                                        : VELK_ERROR_DECAY_CHAIN_MISMATCH;
    } else if (kind == decay_leg::KindCode) {
      status = ReadLeg(record, available, start, chain);
    } else if (kind == record_layout::matrix_leg::KindCode ||
               kind == record_layout::exchange_leg::KindCode) {
      status = VELK_ERROR_STORAGE_LEG_IN_DECAY_CHAIN;
    } else if (ClassifyRecord(kind) == RecordKind::DivisorPath && kind != source::KindCode) {
      if (available < record_layout::divisor::Length || record[LengthElement] < record_layout::divisor::Length) {
        status = VELK_ERROR_MALFORMED_PATH_LIST;
      } else if (!AllFinite(record, record_layout::divisor::Length)) {
        status = VELK_ERROR_NON_FINITE_PARAMETER;
      } else if (!(record[record_layout::divisor::Divisor] > 0)) {
        status = VELK_ERROR_PARAMETER_OUT_OF_RANGE;
      } else {
        chain->divisor = chain->divisor * ScaledOf(record[record_layout::divisor::Divisor]);
      }
    } else {
      status = VELK_ERROR_DECAY_CHAIN_MISMATCH;
    }
    return status == VELK_OK;
  });
  if (status != VELK_OK) return status;
  if (end == WalkEnd::Malformed) return VELK_ERROR_MALFORMED_PATH_LIST;
  GrowIn(chain);
  return VELK_OK;
}

void DeriveDecayChainConstants(DecayChain* chain) {
  for (int l = 0; l < chain->legCount; ++l) DeriveLegConstants(&chain->legs[l]);
  GrowIn(chain);
}

}  // namespace velk::accurate
