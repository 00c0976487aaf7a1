/*
 * Reports a misplaced source and ends the process.
 */
#include "transfer/fatal_report.h"

#include <cstdio>
#include <cstdlib>

namespace velk {

void ReportMisplacedSolubilitySource() {
  std::fprintf(stderr, "run-time error \n");
  std::fprintf(stderr, "%s\n", "solubility limited source decay must be first path");
  std::fprintf(stderr, " ...exiting to system...\n");
  // Runs atexit handlers but skips destructors of the callers' locals.
  std::exit(1);
}

}  // namespace velk
