// Reading an input file whole, within a stated size bound that is checked
// before memory grows: a file that is too large (or endless, like
// /dev/zero) is refused after reading at most the bound plus one byte, and
// a directory or a file that cannot be opened is refused with the reason.
#ifndef VELK_TOOL_INPUT_BOUNDED_FILE_H
#define VELK_TOOL_INPUT_BOUNDED_FILE_H

#include <cstddef>
#include <string>

namespace velk_tool {

// Bounds on what the tool reads (bytes).  A chain file of the largest path
// list the library takes (65535 elements), written out with long names and
// notes, stays far below the chain bound.
constexpr std::size_t MaxChainFileBytes = std::size_t{16} << 20;
constexpr std::size_t MaxBatchFileBytes = std::size_t{128} << 20;
constexpr std::size_t MaxDataFileBytes = std::size_t{64} << 20;

// The file's content; `what` names it in messages ("chain file").
std::string ReadBoundedFile(const std::string& path, std::size_t maxBytes, const std::string& what);

// "16 MiB", "256 MiB".
std::string ByteCountText(std::size_t bytes);

}  // namespace velk_tool

#endif
