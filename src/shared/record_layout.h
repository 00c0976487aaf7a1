// Where each parameter sits in a record of a path list: the one description
// of the record layout that the readers of a path list share.  Positions
// count from the record's start (its kind code).
#ifndef VELK_SHARED_RECORD_LAYOUT_H
#define VELK_SHARED_RECORD_LAYOUT_H

#include <cstdint>

namespace velk::record_layout {

// A first-order source, kind code 0; a solubility-limited source (kind -2)
// has the same first five parameters and three capacity factors after them.
namespace source {
constexpr int32_t Rate = 2;            // release rate constant k
constexpr int32_t Decay = 3;           // decay constant lambda
constexpr int32_t Inventory = 4;       // inventory M at time 0
constexpr int32_t StartTime = 5;       // start of the release t0
constexpr int32_t Amplitude = 6;       // amplitude factor a
constexpr int32_t CapacityFactor1 = 7; // the dissolved capacity is the
constexpr int32_t CapacityFactor2 = 8; // product of these three factors
constexpr int32_t CapacityFactor3 = 9;
constexpr int32_t FirstOrderLength = 7;
constexpr int32_t SolubilityLimitedLength = 10;
}  // namespace source

// A divisor, any negative kind code other than -2.
namespace divisor {
constexpr int32_t Divisor = 2;
constexpr int32_t Length = 3;
}  // namespace divisor

// An advection-dispersion leg, any positive kind code.
namespace leg {
constexpr int32_t Velocity = 2;
constexpr int32_t Dispersivity = 3;
constexpr int32_t Retardation = 4;
constexpr int32_t Decay = 5;
constexpr int32_t Length = 6;
constexpr int32_t RecordLength = 7;
}  // namespace leg

// Legs that only the accurate engine reads: a leg's five parameters, then
// their own.  The drop-in library would take their kind codes for a plain
// leg; the tool never hands such a chain to it.
namespace matrix_leg {
constexpr double KindCode = 101;
constexpr int32_t HalfAperture = 7;       // b
constexpr int32_t MatrixPorosity = 8;     // theta_m
constexpr int32_t MatrixDiffusivity = 9;  // D_m, pore diffusivity
constexpr int32_t MatrixRetardation = 10; // R_m
constexpr int32_t MatrixDepth = 11;       // d; 0 for an unlimited matrix
constexpr int32_t RecordLength = 12;
}  // namespace matrix_leg

namespace exchange_leg {
constexpr double KindCode = 102;
constexpr int32_t ExchangeRate = 7;       // omega
constexpr int32_t ImmobileCapacity = 8;   // beta
constexpr int32_t RecordLength = 9;
}  // namespace exchange_leg

// A decay chain's records, read only by the accurate engine's decay-chain
// entry: its source (first record) holds the members' constants after its
// own, four to a member; its legs hold one retardation per member.
namespace decay_chain_source {
constexpr double KindCode = -103;
constexpr int32_t MemberCount = 2;   // N, 1..10
constexpr int32_t StartTime = 3;     // t0
constexpr int32_t Amplitude = 4;     // a
constexpr int32_t FirstMember = 5;   // then, per member:
constexpr int32_t MemberDecay = 0;      // lambda_n
constexpr int32_t MemberInventory = 1;  // M_n at time 0
constexpr int32_t MemberRate = 2;       // release rate k_n
constexpr int32_t MemberBranching = 3;  // f_n, the share of decays feeding member n+1
constexpr int32_t MemberStride = 4;
constexpr int32_t RecordLength(int32_t members) { return FirstMember + MemberStride * members; }
}  // namespace decay_chain_source

namespace decay_leg {
constexpr double KindCode = 103;
constexpr int32_t Velocity = 2;
constexpr int32_t Dispersivity = 3;
constexpr int32_t Length = 4;
constexpr int32_t FirstRetardation = 5;  // R_1 .. R_N
constexpr int32_t RecordLength(int32_t members) { return FirstRetardation + members; }
}  // namespace decay_leg

}  // namespace velk::record_layout

#endif
