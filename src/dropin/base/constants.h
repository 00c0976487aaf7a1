// Named constants shared by the whole evaluation.
#ifndef VELK_BASE_CONSTANTS_H
#define VELK_BASE_CONSTANTS_H

namespace velk {

// The ten-digit value that stands for pi everywhere (node angles, oscillation
// step, asymptotic erfc series).  Results depend on it at about 1e-10; the
// full-precision pi is deliberately never used.
constexpr double ShortPi = 3.141592654;

// Computed results below this are returned as 0.0.
constexpr double ResultFloor = 1e-40;

// Special results, returned as they stand (never floored).
constexpr double NoOutput = 0.0;
constexpr double ClosedFormUnsupported = -2.0;
constexpr double NegativeTermCount = -3.0;
constexpr double MalformedPathList = -4.0;
constexpr double ZeroDispersivity = -999.0;

}  // namespace velk

#endif
