#include "input/record_kinds.h"

#include "shared/record_layout.h"

namespace velk_tool {
namespace {

namespace layout = velk::record_layout;

// The dispersive leg's five parameters, which every kind of leg starts with.
std::vector<ParameterDescription> LegParameters() {
  return {{"velocity", layout::leg::Velocity, 1, ValueRule::Positive, "velocity v"},
          {"dispersivity", layout::leg::Dispersivity, 1, ValueRule::NonNegative,
           "dispersivity alpha (dispersion coefficient alpha*v); 0 only for the closed form"},
          {"retardation", layout::leg::Retardation, 1, ValueRule::Positive, "retardation factor R"},
          {"decay", layout::leg::Decay, 1, ValueRule::NonNegative,
           "decay constant of the leg, per unit time"},
          {"length", layout::leg::Length, 1, ValueRule::Positive, "length L of the leg"}};
}

std::vector<ParameterDescription> MatrixLegParameters() {
  std::vector<ParameterDescription> parameters = LegParameters();
  parameters.push_back({"half_aperture", layout::matrix_leg::HalfAperture, 1, ValueRule::Positive,
                        "half-aperture b of the fracture"});
  parameters.push_back({"matrix_porosity", layout::matrix_leg::MatrixPorosity, 1,
                        ValueRule::Fraction, "porosity of the rock matrix (0: no matrix term)"});
  parameters.push_back({"matrix_diffusivity", layout::matrix_leg::MatrixDiffusivity, 1,
                        ValueRule::Positive, "pore diffusivity Dm of the matrix"});
  parameters.push_back({"matrix_retardation", layout::matrix_leg::MatrixRetardation, 1,
                        ValueRule::Positive, "retardation factor Rm in the matrix"});
  parameters.push_back({"matrix_depth", layout::matrix_leg::MatrixDepth, 1, ValueRule::NonNegative,
                        "depth d of the matrix beside the fracture; absent (or 0): unlimited", true,
                        0.0});
  return parameters;
}

std::vector<ParameterDescription> ExchangeLegParameters() {
  std::vector<ParameterDescription> parameters = LegParameters();
  parameters.push_back({"exchange_rate", layout::exchange_leg::ExchangeRate, 1,
                        ValueRule::NonNegative,
                        "rate omega of first-order exchange with the immobile zone, per unit time"});
  parameters.push_back({"immobile_capacity", layout::exchange_leg::ImmobileCapacity, 1,
                        ValueRule::NonNegative, "capacity beta of the immobile zone"});
  return parameters;
}

}  // namespace

const std::vector<KindDescription>& AllKinds() {
  static const std::vector<KindDescription> kinds = {
      {RecordKind::FirstOrderSource, "first-order-source", "first-order source", 0.0,
       layout::source::FirstOrderLength,
       {{"rate", layout::source::Rate, 1, ValueRule::NonNegative,
         "release rate constant k, per unit time"},
        {"decay", layout::source::Decay, 1, ValueRule::NonNegative, "decay constant, per unit time"},
        {"inventory", layout::source::Inventory, 1, ValueRule::NonNegative, "inventory M at time 0"},
        {"start", layout::source::StartTime, 1, ValueRule::NonNegative,
         "start time t0 of the release"},
        {"amplitude", layout::source::Amplitude, 1, ValueRule::NonNegative, "amplitude factor a"}}},
      {RecordKind::SolubilityLimitedSource, "solubility-limited-source",
       "solubility-limited source", -2.0, layout::source::SolubilityLimitedLength,
       {{"rate", layout::source::Rate, 1, ValueRule::Positive,
         "release rate constant k, per unit time"},
        {"decay", layout::source::Decay, 1, ValueRule::NonNegative, "decay constant, per unit time"},
        {"inventory", layout::source::Inventory, 1, ValueRule::Positive, "inventory M at time 0"},
        {"start", layout::source::StartTime, 1, ValueRule::NonNegative,
         "start time t0 of the release"},
        {"amplitude", layout::source::Amplitude, 1, ValueRule::NonNegative, "amplitude factor a"},
        {"capacity", layout::source::CapacityFactor1, 3, ValueRule::Positive,
         "dissolved capacity: three factors [f1, f2, f3] whose product is the capacity, "
         "or one number (the factors x, 1, 1)"}}},
      {RecordKind::Divisor, "divisor", "divisor", -1.0, layout::divisor::Length,
       {{"divisor", layout::divisor::Divisor, 1, ValueRule::Positive,
         "the output is divided by it"}}},
      {RecordKind::Dispersive, "dispersive", "dispersive leg", 1.0, layout::leg::RecordLength,
       LegParameters()},
      {RecordKind::MatrixDiffusion, "matrix-diffusion", "leg with matrix diffusion",
       layout::matrix_leg::KindCode, layout::matrix_leg::RecordLength, MatrixLegParameters()},
      {RecordKind::MobileImmobile, "mobile-immobile", "mobile-immobile leg",
       layout::exchange_leg::KindCode, layout::exchange_leg::RecordLength,
       ExchangeLegParameters()},
  };
  return kinds;
}

bool IsLeg(RecordKind kind) {
  switch (kind) {
    case RecordKind::Dispersive:
    case RecordKind::MatrixDiffusion:
    case RecordKind::MobileImmobile: return true;
    case RecordKind::FirstOrderSource:
    case RecordKind::SolubilityLimitedSource:
    case RecordKind::Divisor: return false;
  }
  return false;
}

bool IsSource(RecordKind kind) {
  return kind == RecordKind::FirstOrderSource || kind == RecordKind::SolubilityLimitedSource;
}

bool DropInReads(RecordKind kind) {
  return kind != RecordKind::MatrixDiffusion && kind != RecordKind::MobileImmobile;
}

std::string RuleWords(ValueRule rule) {
  switch (rule) {
    case ValueRule::NonNegative: return "must not be negative";
    case ValueRule::Positive: return "must be positive";
    case ValueRule::Fraction: return "must be between 0 and 1";
  }
  return "";
}

bool Satisfies(ValueRule rule, double value) {
  switch (rule) {
    case ValueRule::NonNegative: return value >= 0.0;
    case ValueRule::Positive: return value > 0.0;
    case ValueRule::Fraction: return value >= 0.0 && value <= 1.0;
  }
  return false;
}

const KindDescription& DescriptionOf(RecordKind kind) {
  for (const KindDescription& kindInfo : AllKinds())
    if (kindInfo.kind == kind) return kindInfo;
  return AllKinds().front();  // not reached: every kind is in the table
}

RecordKind KindOfCode(double code) {
  if (!(code < 0.0) && !(code > 0.0)) return RecordKind::FirstOrderSource;  // 0, or not a number
  if (!(code < -2.0) && !(code > -2.0)) return RecordKind::SolubilityLimitedSource;
  if (code < 0.0) return RecordKind::Divisor;
  if (code == layout::matrix_leg::KindCode) return RecordKind::MatrixDiffusion;
  if (code == layout::exchange_leg::KindCode) return RecordKind::MobileImmobile;
  return RecordKind::Dispersive;
}

std::vector<std::string> KindNames() {
  std::vector<std::string> names;
  for (const KindDescription& kindInfo : AllKinds()) names.push_back(kindInfo.name);
  return names;
}

std::vector<std::string> ParameterNames(const KindDescription& kindInfo) {
  std::vector<std::string> names;
  for (const ParameterDescription& parameter : kindInfo.parameters) names.push_back(parameter.name);
  return names;
}

int ParameterElement(const KindDescription& kindInfo, int parameterIndex) {
  return kindInfo.parameters[static_cast<std::size_t>(parameterIndex)].element;
}

}  // namespace velk_tool
