/*
 * Reads a file line by line through a buffer refilled in chunks, within a byte limit. The
 * constructor refuses what can be judged before reading; Next takes lines from the buffer and
 * calls Fill when no line feed is left in it.
 */
#include "input/line_stream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "input/bounded_file.h"
#include "input/input_error.h"

namespace velk_tool {
namespace {

constexpr std::size_t ChunkBytes = std::size_t{1} << 20;

}  // namespace

LineStream::LineStream(const std::string& path, std::size_t maxBytes, const std::string& what)
    : path_(path), what_(what), maxBytes_(maxBytes) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0)
    throw InputError("cannot read " + what + " " + path + ": " + std::strerror(errno));
  if (S_ISDIR(status.st_mode))
    throw InputError("cannot read " + what + " " + path + ": it is a directory, not a file");
  // Only a regular file's size is compared up front; a pipe or device is held to the limit by the
  // running count in Fill.
  regular_ = S_ISREG(status.st_mode);
  if (regular_ && static_cast<unsigned long long>(status.st_size) > maxBytes)
    throw InputError(what + " " + path + " has " + std::to_string(status.st_size) +
                     " bytes; at most " + ByteCountText(maxBytes) + " are read");
  file_.reset(std::fopen(path.c_str(), "rb"));
  if (!file_) throw InputError("cannot read " + what + " " + path + ": " + std::strerror(errno));
}

// Moves what is left of the buffer to its front and appends a chunk.
bool LineStream::Fill() {
  if (atEnd_) return false;
  buffer_.erase(0, position_);
  position_ = 0;
  const std::size_t kept = buffer_.size();
  buffer_.resize(kept + ChunkBytes);
  const std::size_t got = std::fread(&buffer_[kept], 1, ChunkBytes, file_.get());
  buffer_.resize(kept + got);
  bytesRead_ += got;
  // Must come before the short-read test below, since a failed read also returns fewer bytes and
  // would pass for the end of the file.
  if (std::ferror(file_.get()))
    throw InputError("cannot read " + what_ + " " + path_ + ": " + std::strerror(errno));
  if (bytesRead_ > maxBytes_)
    throw InputError(what_ + " " + path_ + " is longer than " + ByteCountText(maxBytes_) +
                     ", the most that is read");
  if (got < ChunkBytes) atEnd_ = true;
  return got > 0;
}

bool LineStream::Next(std::string& line) {
  // Where the search for the line feed goes on after a Fill: a long line
  // (or /dev/zero) is scanned once, not again with every chunk.
  std::size_t searched = 0;
  for (;;) {
    const std::size_t feed = buffer_.find('\n', position_ + searched);
    if (feed != std::string::npos) {
      line.assign(buffer_, position_, feed - position_);
      position_ = feed + 1;
      break;
    }
    // Counted from position_, so it stays right when Fill moves the remainder to the front: with
    // "abc" left over, the search resumes at offset 3.
    searched = buffer_.size() - position_;
    if (!Fill()) {
      // A last line without a feed is still returned, while a file ending in a feed yields no
      // extra empty line.
      if (position_ >= buffer_.size()) return false;
      line.assign(buffer_, position_, std::string::npos);
      position_ = buffer_.size();
      break;
    }
  }
  // Counts returned lines only, so after the end it stays at the last line's number.
  ++lineNumber_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace velk_tool
