/*
 * Starts velk in a forked child that bounds its own resources first, then returns its exit status
 * or signal and its output in a ToolRun. The parent builds the strings and pointer arrays before
 * the fork; the child redirects its streams, sets the limits, enters the source tree and calls
 * execve, which keeps those limits. The calling process keeps its own limits and directory.
 */
#include "run_limited.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <stdexcept>

extern char** environ;

namespace {
// Numbers the output files, so that a second run in one test does not overwrite the first one's.
int limitedCalls = 0;
}  // namespace

ToolRun RunVelkLimited(const std::vector<std::string>& arguments, std::size_t memoryBytes,
                       std::size_t fileBytes) {
  const std::string stem = "limited" + std::to_string(++limitedCalls);
  const std::string outPath = OutputPath(stem + ".stdout");
  const std::string errPath = OutputPath(stem + ".stderr");
  std::vector<std::string> argv = {VELK_TOOL_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  // The fixed setting goes in first and an inherited one is skipped below, so that the child sees
  // just one MALLOC_ARENA_MAX.
  std::vector<std::string> environment = {"MALLOC_ARENA_MAX=" + std::to_string(MallocArenas)};
  for (char** variable = environ; *variable; ++variable)
    if (std::string(*variable).rfind("MALLOC_ARENA_MAX=", 0) != 0) environment.emplace_back(*variable);
  std::vector<char*> environmentPointers;
  for (std::string& variable : environment) environmentPointers.push_back(variable.data());
  environmentPointers.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and unflushed stream buffers copied from the parent. Status
    // 126 means that the setup failed, 127 below that execve did.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    const rlimit cpu{HangGuardCpuSeconds, HangGuardCpuSeconds};
    if (setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(126);
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) != 0) _exit(126);
    // Only the soft limit changes, and it may not exceed the hard one: a hard limit of 4 MiB gives
    // 4 MiB, an unlimited one 8.
    stack.rlim_cur = stack.rlim_max < ThreadStackBytes ? stack.rlim_max : ThreadStackBytes;
    if (setrlimit(RLIMIT_STACK, &stack) != 0) _exit(126);
    if (fileBytes > 0) {
      const rlimit file{fileBytes, fileBytes};
      signal(SIGXFSZ, SIG_IGN);  // ignored across exec: writes fail with EFBIG
      if (setrlimit(RLIMIT_FSIZE, &file) != 0) _exit(126);
    }
#if !defined(VELK_SANITIZED)
    // An instrumented binary reserves terabytes of address space for its
    // shadow memory: only an uninstrumented one can run under the bound.
    const rlimit memory{memoryBytes, memoryBytes};
    if (setrlimit(RLIMIT_AS, &memory) != 0) _exit(126);
#else
    (void)memoryBytes;
#endif
    if (chdir(VELK_SOURCE_DIR) != 0) _exit(126);
    execve(argv[0].c_str(), pointers.data(), environmentPointers.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ToolRun run;
  // An exit with 2 gives status 2 and signal 0; a death by signal leaves status at -1.
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}
