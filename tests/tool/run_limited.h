// Runs the real velk binary under resource limits: an address-space bound
// (setrlimit RLIMIT_AS), so that a reader whose memory grows without bound
// fails the test, and a generous CPU-time hang guard (RLIMIT_CPU), so that a
// hang ends by SIGXCPU instead of stalling the test run.  In an instrumented
// build (VELK_SANITIZED) only the hang guard applies.
#ifndef VELK_TESTS_TOOL_RUN_LIMITED_H
#define VELK_TESTS_TOOL_RUN_LIMITED_H

#include <cstddef>
#include <string>
#include <vector>

#include "run_tool.h"

constexpr unsigned HangGuardCpuSeconds = 120;
constexpr std::size_t ThreadStackBytes = std::size_t{8} << 20;
constexpr int MallocArenas = 1;

// `fileBytes` > 0 also bounds every file the run writes (RLIMIT_FSIZE, with
// SIGXFSZ ignored): a write beyond it fails as on a full device.  The stack
// limit is set to ThreadStackBytes, which is also the size of every thread's
// stack, so that an address-space bound admits the same number of threads
// on every machine.  The allocator is held to MallocArenas arenas
// (MALLOC_ARENA_MAX): left to itself it reserves 64 MiB of address space for
// each thread that allocates while others do, up to eight per core, so that
// what a bound admits would depend on the core count and on how the threads
// happened to overlap.
ToolRun RunVelkLimited(const std::vector<std::string>& arguments, std::size_t memoryBytes,
                       std::size_t fileBytes = 0);

#endif
