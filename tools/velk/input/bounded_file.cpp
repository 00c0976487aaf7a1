/*
 * Reads an input file into a string and refuses it once it passes a byte bound. What stat can tell
 * is checked before the file is opened, and the reading loop keeps to the bound again for input
 * whose size is not known.
 */
#include "input/bounded_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>

#include "input/input_error.h"

namespace velk_tool {
namespace {

constexpr std::size_t ReadChunkBytes = std::size_t{1} << 16;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// Whole multiples of 1 MiB are shortened: 16777216 gives "16 MiB", 1000 gives "1000 bytes".
std::string ByteCountText(std::size_t bytes) {
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string ReadBoundedFile(const std::string& path, std::size_t maxBytes, const std::string& what) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0)
    throw InputError("cannot read " + what + " " + path + ": " + std::strerror(errno));
  if (S_ISDIR(status.st_mode))
    throw InputError("cannot read " + what + " " + path + ": it is a directory, not a file");
  if (S_ISREG(status.st_mode) && static_cast<unsigned long long>(status.st_size) > maxBytes)
    throw InputError(what + " " + path + " has " + std::to_string(status.st_size) +
                     " bytes; at most " + ByteCountText(maxBytes) + " are read");
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw InputError("cannot read " + what + " " + path + ": " + std::strerror(errno));
  // A device or pipe has no size to check beforehand: read in chunks and
  // stop one byte past the bound.
  std::string content;
  char chunk[ReadChunkBytes];
  while (content.size() <= maxBytes) {
    // One byte past the bound is enough to show that the input is too long: with a bound of
    // 100000, the reads ask for 65536 and then 34465 bytes.
    const std::size_t wanted = std::min(ReadChunkBytes, maxBytes + 1 - content.size());
    const std::size_t got = std::fread(chunk, 1, wanted, file.get());
    content.append(chunk, got);
    if (got < wanted) break;
  }
  // A short read means the end or an error; without this test a partly read file would pass as
  // whole.
  if (std::ferror(file.get()))
    throw InputError("cannot read " + what + " " + path + ": " + std::strerror(errno));
  if (content.size() > maxBytes)
    throw InputError(what + " " + path + " is longer than " + ByteCountText(maxBytes) +
                     ", the most that is read");
  return content;
}

}  // namespace velk_tool
