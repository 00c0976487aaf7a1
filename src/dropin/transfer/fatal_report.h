// The one failure that ends the process: a solubility-limited source that is
// not the first record of its chain, met in the contour mode.
#ifndef VELK_TRANSFER_FATAL_REPORT_H
#define VELK_TRANSFER_FATAL_REPORT_H

namespace velk {

// Writes the three fixed texts to the standard error stream and exits with
// status 1.  Never returns.
[[noreturn]] void ReportMisplacedSolubilitySource();

}  // namespace velk

#endif
