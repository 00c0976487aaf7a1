// The record kinds of a chain: the one description of them that the tool's
// chain files, the Python package's record classes (through its extension
// module) and the accurate engine's reader all use.
//
// Each kind is one entry of Kinds below: its name in chain files, its title
// in messages, the kind code and record length written to a path list, its
// role, and its parameters in record order, each with the element it starts
// at (from shared/record_layout.h, the layout both libraries read), how it
// stands in a file and in the record (its shape), the rule its values obey
// and what it means.  A new kind is a new entry and its parameter table; a
// parameter with a new shape (a list with one value per member of a decay
// chain, or a list of members that each carry their own parameters, given
// by a parameter table of their own) is a new Shape that the readers learn
// once, not a change to each kind.
//
// A record in the path list is [kind code, length, parameters...].  A raw
// list may use any code that the libraries read as the same kind (any other
// negative code is a divisor, any other positive code a dispersive leg) and
// any length at least as long as the kind needs; a decay chain's records
// (codes -103 and 103, read by the accurate engine's decay-chain entry only)
// have exactly their length for the chain's member count.
//
// Adding a kind:
//   1. its elements in shared/record_layout.h (code, length, positions);
//   2. a value of Kind, its parameter table and its entry in Kinds here
//      (KindOfCode below when its code is new);
//   3. the accurate engine's reading of it (accurate/chain/read_chain.cpp)
//      and its transfer function.
// The tool's chain files, batch columns, gradients and fits, and the Python
// record class (velk.FirstOrderSource and the others) follow from the entry;
// velk.records may give its parameters keyword defaults.  A record's
// parameters are labelled "RECORD.name" everywhere, records and factors
// counted from 0 ("1.velocity", "0.capacity.2").
#ifndef VELK_SHARED_RECORD_KIND_TABLE_H
#define VELK_SHARED_RECORD_KIND_TABLE_H

#include <array>
#include <cstddef>
#include <iterator>

#include "shared/record_layout.h"

namespace velk::records {

enum class Kind {
  FirstOrderSource,
  SolubilityLimitedSource,
  Divisor,
  Dispersive,
  MatrixDiffusion,
  MobileImmobile,
  DecayChainSource,
  DecayChainLeg,
};

// What a record does in the chain.
enum class Role {
  Source,   // releases the substance; a chain holds at most one
  Leg,      // a transport path: starts with the dispersive leg's five parameters
  Divisor,  // divides the output
};

// What a parameter's values must be.  The libraries themselves validate
// little: a zero velocity or a negative inventory would run through their
// formulas into an infinite, undefined or floored result.
enum class Rule {
  NonNegative,  // >= 0
  Positive,     // > 0
  Fraction,     // 0 <= x <= 1
};

// How a parameter stands in a chain file and in the record.
enum class Shape {
  Number,     // one number, one element
  Factors,    // `width` numbers whose product is the value, or one number x
              // standing for (x, 1, 1, ...)
  PerMember,  // one number per member of its decay chain, in consecutive
              // elements (a list in a chain file)
  Members,    // the members of a decay chain, each an object of the kind's
              // member parameters and a "name" (text, not in the record),
              // memberStride elements each
};

// A solubility-limited source's capacity is the product of this many
// factors in consecutive elements.
inline constexpr int CapacityFactors = 3;

struct Parameter {
  const char* name;     // the key in a chain file
  int element;          // its first element in the record
  int width;            // elements it takes in the record
  Shape shape;
  Rule rule;
  const char* meaning;  // for help and messages
  bool optional;        // may be left out of a chain file, and then
  double absentValue;   // takes this value
};

struct KindInfo {
  Kind kind;
  const char* name;      // the "kind" value in a chain file
  const char* typeName;  // the kind's name in programs (the Python class)
  const char* title;     // in tables and messages
  double code;           // kind code written to a path list
  int length;            // record length written to a path list (elements)
  Role role;
  bool firstOnly;        // must be the first record of its chain
  bool accurateOnly;     // the drop-in library would read its code as a plain leg
  const char* summary;   // what the record does, in its parameters' names
  const Parameter* parameters;  // in element order from element 2
  int parameterCount;
  // A decay chain's kinds: their length is length + memberLength elements
  // per member, and a source's members carry these parameters (elements
  // counted from the member's first).
  bool decayChain = false;
  int memberLength = 0;
  const Parameter* memberParameters = nullptr;
  int memberParameterCount = 0;
};

// The most members a decay chain may have.
inline constexpr int MaxDecayChainMembers = 10;

namespace detail {

namespace layout = velk::record_layout;

inline constexpr const char* CapacityMeaning =
    "dissolved capacity: three factors [f1, f2, f3] whose product is the capacity, "
    "or one number (the factors x, 1, 1)";

inline constexpr Parameter FirstOrderSourceParameters[] = {
    {"rate", layout::source::Rate, 1, Shape::Number, Rule::NonNegative,
     "release rate constant k, per unit time", false, 0.0},
    {"decay", layout::source::Decay, 1, Shape::Number, Rule::NonNegative,
     "decay constant, per unit time", false, 0.0},
    {"inventory", layout::source::Inventory, 1, Shape::Number, Rule::NonNegative,
     "inventory M at time 0", false, 0.0},
    {"start", layout::source::StartTime, 1, Shape::Number, Rule::NonNegative,
     "start time t0 of the release", false, 0.0},
    {"amplitude", layout::source::Amplitude, 1, Shape::Number, Rule::NonNegative,
     "amplitude factor a", false, 0.0},
};

inline constexpr Parameter SolubilityLimitedSourceParameters[] = {
    {"rate", layout::source::Rate, 1, Shape::Number, Rule::Positive,
     "release rate constant k, per unit time", false, 0.0},
    {"decay", layout::source::Decay, 1, Shape::Number, Rule::NonNegative,
     "decay constant, per unit time", false, 0.0},
    {"inventory", layout::source::Inventory, 1, Shape::Number, Rule::Positive,
     "inventory M at time 0", false, 0.0},
    {"start", layout::source::StartTime, 1, Shape::Number, Rule::NonNegative,
     "start time t0 of the release", false, 0.0},
    {"amplitude", layout::source::Amplitude, 1, Shape::Number, Rule::NonNegative,
     "amplitude factor a", false, 0.0},
    {"capacity", layout::source::CapacityFactor1, CapacityFactors, Shape::Factors, Rule::Positive,
     CapacityMeaning, false, 0.0},
};

inline constexpr Parameter DivisorParameters[] = {
    {"divisor", layout::divisor::Divisor, 1, Shape::Number, Rule::Positive,
     "the output is divided by it", false, 0.0},
};

// The dispersive leg's five parameters, which every kind of leg starts with.
inline constexpr Parameter DispersiveParameters[] = {
    {"velocity", layout::leg::Velocity, 1, Shape::Number, Rule::Positive, "velocity v", false,
     0.0},
    {"dispersivity", layout::leg::Dispersivity, 1, Shape::Number, Rule::NonNegative,
     "dispersivity alpha (dispersion coefficient alpha*v); 0 only for the closed form", false,
     0.0},
    {"retardation", layout::leg::Retardation, 1, Shape::Number, Rule::Positive,
     "retardation factor R", false, 0.0},
    {"decay", layout::leg::Decay, 1, Shape::Number, Rule::NonNegative,
     "decay constant of the leg, per unit time", false, 0.0},
    {"length", layout::leg::Length, 1, Shape::Number, Rule::Positive, "length L of the leg", false,
     0.0},
};

inline constexpr Parameter MatrixOwnParameters[] = {
    {"half_aperture", layout::matrix_leg::HalfAperture, 1, Shape::Number, Rule::Positive,
     "half-aperture b of the fracture", false, 0.0},
    {"matrix_porosity", layout::matrix_leg::MatrixPorosity, 1, Shape::Number, Rule::Fraction,
     "porosity of the rock matrix (0: no matrix term)", false, 0.0},
    {"matrix_diffusivity", layout::matrix_leg::MatrixDiffusivity, 1, Shape::Number,
     Rule::Positive, "pore diffusivity Dm of the matrix", false, 0.0},
    {"matrix_retardation", layout::matrix_leg::MatrixRetardation, 1, Shape::Number,
     Rule::Positive, "retardation factor Rm in the matrix", false, 0.0},
    {"matrix_depth", layout::matrix_leg::MatrixDepth, 1, Shape::Number, Rule::NonNegative,
     "depth d of the matrix beside the fracture; absent (or 0): unlimited", true, 0.0},
};

inline constexpr Parameter ExchangeOwnParameters[] = {
    {"exchange_rate", layout::exchange_leg::ExchangeRate, 1, Shape::Number, Rule::NonNegative,
     "rate omega of first-order exchange with the immobile zone, per unit time", false, 0.0},
    {"immobile_capacity", layout::exchange_leg::ImmobileCapacity, 1, Shape::Number,
     Rule::NonNegative, "capacity beta of the immobile zone", false, 0.0},
};

inline constexpr Parameter DecayChainSourceParameters[] = {
    {"start", layout::decay_chain_source::StartTime, 1, Shape::Number, Rule::NonNegative,
     "start time t0 of the release", false, 0.0},
    {"amplitude", layout::decay_chain_source::Amplitude, 1, Shape::Number, Rule::NonNegative,
     "amplitude factor a of every member's release", false, 0.0},
    {"members", layout::decay_chain_source::FirstMember, 0, Shape::Members, Rule::NonNegative,
     "the members, parent first, each {\"name\", \"decay\", \"inventory\", \"rate\"} and "
     "optionally \"branching\"; each decays into the next", false, 0.0},
};

inline constexpr Parameter DecayChainMemberParameters[] = {
    {"decay", layout::decay_chain_source::MemberDecay, 1, Shape::Number, Rule::NonNegative,
     "decay constant of the member, per unit time", false, 0.0},
    {"inventory", layout::decay_chain_source::MemberInventory, 1, Shape::Number, Rule::NonNegative,
     "inventory of the member at time 0", false, 0.0},
    {"rate", layout::decay_chain_source::MemberRate, 1, Shape::Number, Rule::NonNegative,
     "release rate constant of the member from the start on, per unit time", false, 0.0},
    {"branching", layout::decay_chain_source::MemberBranching, 1, Shape::Number, Rule::Fraction,
     "share of the member's decays that feeds the next member", true, 1.0},
};

inline constexpr Parameter DecayChainLegParameters[] = {
    {"velocity", layout::decay_leg::Velocity, 1, Shape::Number, Rule::Positive, "velocity v", false,
     0.0},
    {"dispersivity", layout::decay_leg::Dispersivity, 1, Shape::Number, Rule::Positive,
     "dispersivity alpha (dispersion coefficient alpha*v)", false, 0.0},
    {"length", layout::decay_leg::Length, 1, Shape::Number, Rule::Positive, "length L of the leg",
     false, 0.0},
    {"retardation", layout::decay_leg::FirstRetardation, 0, Shape::PerMember, Rule::Positive,
     "retardation factor of each member, a list [R_1, ..., R_N]; each member decays with its own "
     "decay constant", false, 0.0},
};

inline constexpr std::size_t LegParameterCount = std::size(DispersiveParameters);

// A leg kind's parameters: the dispersive leg's, then its own.
template <std::size_t Own>
constexpr std::array<Parameter, LegParameterCount + Own> LegWith(const Parameter (&own)[Own]) {
  std::array<Parameter, LegParameterCount + Own> all{};
  for (std::size_t i = 0; i < LegParameterCount; ++i) all[i] = DispersiveParameters[i];
  for (std::size_t i = 0; i < Own; ++i) all[LegParameterCount + i] = own[i];
  return all;
}

inline constexpr auto MatrixDiffusionParameters = LegWith(MatrixOwnParameters);
inline constexpr auto MobileImmobileParameters = LegWith(ExchangeOwnParameters);

template <typename Table>
constexpr int CountOf(const Table& table) {
  return static_cast<int>(std::size(table));
}

}  // namespace detail

inline constexpr KindInfo Kinds[] = {
    {Kind::FirstOrderSource, "first-order-source", "FirstOrderSource", "first-order source", 0.0,
     detail::layout::source::FirstOrderLength, Role::Source, false, false,
     "Releases amplitude * inventory * exp(-decay*start) * exp(-rate*(t - start)) per unit time "
     "from start on.",
     detail::FirstOrderSourceParameters, detail::CountOf(detail::FirstOrderSourceParameters)},
    {Kind::SolubilityLimitedSource, "solubility-limited-source", "SolubilityLimitedSource",
     "solubility-limited source", -2.0, detail::layout::source::SolubilityLimitedLength,
     Role::Source, true, false,
     "Releases amplitude * capacity per unit time from start while an excess inventory lasts, "
     "first-order after that; capacity is one number or three factors whose product is the "
     "dissolved capacity.  It must be the first record of its chain.",
     detail::SolubilityLimitedSourceParameters,
     detail::CountOf(detail::SolubilityLimitedSourceParameters)},
    {Kind::Divisor, "divisor", "Divisor", "divisor", -1.0, detail::layout::divisor::Length,
     Role::Divisor, false, false, "Divides the chain's output by divisor.",
     detail::DivisorParameters, detail::CountOf(detail::DivisorParameters)},
    {Kind::Dispersive, "dispersive", "Dispersive", "dispersive leg", 1.0,
     detail::layout::leg::RecordLength, Role::Leg, false, false,
     "A one-dimensional advection-dispersion leg; its dispersion coefficient is "
     "dispersivity * velocity.  A dispersivity of 0 is accepted for the drop-in library's "
     "closed form only.",
     detail::DispersiveParameters, detail::CountOf(detail::DispersiveParameters)},
    {Kind::MatrixDiffusion, "matrix-diffusion", "MatrixDiffusion", "leg with matrix diffusion",
     detail::layout::matrix_leg::KindCode, detail::layout::matrix_leg::RecordLength, Role::Leg,
     false, true,
     "An advection-dispersion leg in a fracture of half-aperture half_aperture whose solute also "
     "diffuses into the rock matrix beside it (porosity matrix_porosity, pore diffusivity "
     "matrix_diffusivity, retardation matrix_retardation), unlimited or matrix_depth deep.  "
     "Only the accurate engine reads it.",
     detail::MatrixDiffusionParameters.data(), detail::CountOf(detail::MatrixDiffusionParameters)},
    {Kind::MobileImmobile, "mobile-immobile", "MobileImmobile", "mobile-immobile leg",
     detail::layout::exchange_leg::KindCode, detail::layout::exchange_leg::RecordLength,
     Role::Leg, false, true,
     "An advection-dispersion leg whose mobile water exchanges solute at the first-order rate "
     "exchange_rate with an immobile zone of capacity immobile_capacity, the decay acting alike "
     "in both.  Only the accurate engine reads it.",
     detail::MobileImmobileParameters.data(), detail::CountOf(detail::MobileImmobileParameters)},
    {Kind::DecayChainSource, "decay-chain-source", "DecayChainSource", "decay-chain source",
     detail::layout::decay_chain_source::KindCode, detail::layout::decay_chain_source::FirstMember,
     Role::Source, true, true,
     "Releases a decay chain's members: before start they decay, each into the next, and grow "
     "in; from start on member n is also released, amplitude * rate_n * M_n(t) per unit time.  "
     "It must be the first record of its chain.  Only the accurate engine reads it.",
     detail::DecayChainSourceParameters, detail::CountOf(detail::DecayChainSourceParameters), true,
     detail::layout::decay_chain_source::MemberStride, detail::DecayChainMemberParameters,
     detail::CountOf(detail::DecayChainMemberParameters)},
    {Kind::DecayChainLeg, "dispersive", "DecayChainDispersive", "decay-chain dispersive leg",
     detail::layout::decay_leg::KindCode, detail::layout::decay_leg::FirstRetardation, Role::Leg,
     false, true,
     "A dispersive leg in a decay chain: every member crosses it with its own retardation and "
     "decays (and grows in from its parent) with its own decay constant.  Only the accurate "
     "engine reads it.",
     detail::DecayChainLegParameters, detail::CountOf(detail::DecayChainLegParameters), true, 1},
};

inline constexpr int KindCount = static_cast<int>(std::size(Kinds));

constexpr const KindInfo& InfoOf(Kind kind) {
  for (const KindInfo& info : Kinds)
    if (info.kind == kind) return info;
  return Kinds[0];  // not reached: every kind is in the table
}

// The kind the libraries read from a kind code: tests for 0 and -2 that a
// value which is not a number passes (the drop-in library's comparison rule:
// NaN is "not less and not greater", so equal to 0: a first-order source),
// then the sign, and among the positive codes those of the legs that only
// the accurate engine reads (a decay chain's among them).
constexpr Kind KindOfCode(double code) {
  if (!(code < 0.0) && !(code > 0.0)) return Kind::FirstOrderSource;  // 0, or not a number
  if (!(code < -2.0) && !(code > -2.0)) return Kind::SolubilityLimitedSource;
  for (const KindInfo& info : Kinds)
    if (info.accurateOnly && code == info.code) return info.kind;
  if (code < 0.0) return Kind::Divisor;
  return Kind::Dispersive;
}

constexpr bool Satisfies(Rule rule, double value) {
  switch (rule) {
    case Rule::NonNegative: return value >= 0.0;
    case Rule::Positive: return value > 0.0;
    case Rule::Fraction: return value >= 0.0 && value <= 1.0;
  }
  return false;
}

// "must be positive", "must not be negative", "must be between 0 and 1".
constexpr const char* RuleWords(Rule rule) {
  switch (rule) {
    case Rule::NonNegative: return "must not be negative";
    case Rule::Positive: return "must be positive";
    case Rule::Fraction: return "must be between 0 and 1";
  }
  return "";
}

}  // namespace velk::records

#endif
