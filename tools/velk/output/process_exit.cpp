/*
 * Ends the run by one process-wide atomic flag: while it is unset the status goes back to the
 * caller, afterwards _Exit skips registered handlers.
 */
#include "output/process_exit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace velk_tool {
namespace {

std::atomic<bool> exitHandlersUnsafe{false};

}  // namespace

void SkipLibraryExitHandlers() { exitHandlersUnsafe.store(true); }

int EndProcess(int status) {
  if (!exitHandlersUnsafe.load()) return status;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace velk_tool
