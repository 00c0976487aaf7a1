#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "input/input_error.h"

namespace velk_tool {
namespace {

// The temporaries not yet committed, as fixed buffers that a signal handler
// may read.  A command writes at most two outputs (a table and a plot).
constexpr int MaxTemporaries = 8;
constexpr std::size_t MaxPathBytes = 4096;
char temporaries[MaxTemporaries][MaxPathBytes];
volatile std::sig_atomic_t temporaryUsed[MaxTemporaries];

int Register(const std::string& path) {
  for (int i = 0; i < MaxTemporaries; ++i)
    if (!temporaryUsed[i] && path.size() < MaxPathBytes) {
      std::memcpy(temporaries[i], path.c_str(), path.size() + 1);
      temporaryUsed[i] = 1;
      return i;
    }
  return -1;
}

void Unregister(const std::string& path) {
  for (int i = 0; i < MaxTemporaries; ++i)
    if (temporaryUsed[i] && path == temporaries[i]) temporaryUsed[i] = 0;
}

void OnSignal(int signalNumber) {
  RemoveTemporaries();
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void RemoveTemporaries() {
  for (int i = 0; i < MaxTemporaries; ++i)
    if (temporaryUsed[i]) {
      unlink(temporaries[i]);
      temporaryUsed[i] = 0;
    }
}

void RemoveTemporariesOnSignals() {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) std::signal(signalNumber, OnSignal);
}

OutputFile::OutputFile(const std::string& target) : target_(target), writePath_(target) {
  struct stat status {};
  if (stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    if (S_ISDIR(status.st_mode)) throw InputError(target + ": is a directory; name an output file");
    return;  // a device or a pipe: written directly
  }
  const std::string folder = FolderOf(target);
  std::string pattern = folder + "/." + BaseOf(target) + ".velk-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // The temporary is registered for the signal handlers before a signal can
  // see it: the signals wait while it is made and registered.
  sigset_t ending, previous;
  sigemptyset(&ending);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signalNumber);
  sigprocmask(SIG_BLOCK, &ending, &previous);
  const int descriptor = mkstemp(name.data());
  const int made = errno;
  const bool registered = descriptor >= 0 && Register(name.data()) >= 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (descriptor < 0)
    throw InputError("cannot write " + target + ": " + std::strerror(made) + " (in folder " + folder + ")");
  close(descriptor);
  writePath_ = name.data();
  temporary_ = true;
  if (!registered) {
    unlink(writePath_.c_str());
    throw OutputFailure("too many output files at once");
  }
}

OutputFile::~OutputFile() {
  if (!temporary_ || committed_) return;
  unlink(writePath_.c_str());
  Unregister(writePath_);
}

void OutputFile::Commit() {
  if (!temporary_ || committed_) return;
  // mkstemp made the file private: give it the permissions of the file it
  // replaces, or those a new file gets.
  struct stat replaced {};
  if (stat(target_.c_str(), &replaced) == 0) {
    chmod(writePath_.c_str(), replaced.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    chmod(writePath_.c_str(), 0666 & ~mask);
  }
  if (std::rename(writePath_.c_str(), target_.c_str()) != 0)
    throw OutputFailure("cannot put " + target_ + " in place: " + std::strerror(errno));
  committed_ = true;
  Unregister(writePath_);
}

}  // namespace velk_tool
