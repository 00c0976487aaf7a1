// Text taken from the user's input (names, numbers, keys, lines of a file)
// on its way into messages and output files.
//
// Names, units and the fields of a CSV line must be UTF-8 without NUL
// bytes: a NUL would end the text early for the C libraries it is handed
// to (strtod reads "0.5\0 9" as 0.5) and puts a raw NUL into a CSV, and a
// NetCDF string that is not UTF-8 cannot be read back by every reader.
// Such text is refused with the place of the first bad byte.
//
// Any text echoed in a message goes through Quoted: bytes that do not print
// (control characters, NUL, bytes that are not UTF-8) are written as \xNN,
// and the text is cut to EchoedBytes, so that a number of a million digits
// is not copied whole onto the terminal.
#ifndef VELK_TOOL_INPUT_INPUT_TEXT_H
#define VELK_TOOL_INPUT_INPUT_TEXT_H

#include <cstddef>
#include <string>

namespace velk_tool {

// Enough for any real number, name or key; an echo beyond it only hides
// the message's point.
constexpr std::size_t EchoedBytes = 60;
// The most a whole message may hold (main() cuts a longer one): a handful
// of echoes and the place.
constexpr std::size_t MessageBytes = 1000;

// Where text is not clean UTF-8 without NUL: the byte offset of the first
// bad byte and why ("a NUL byte", "a byte that is not UTF-8 (\xff)").
struct TextFault {
  bool found = false;
  std::size_t offset = 0;
  std::string reason;
};
TextFault FindTextFault(const std::string& text);

// Refuses (an InputError) `what` ("the name", "field 3") at `where` when it
// is not clean: "<where>: <what> holds a NUL byte at byte 4".
void RequireCleanText(const std::string& text, const std::string& where, const std::string& what);

// The text between quotes, bytes that do not print as \xNN, cut to
// `limit` bytes with the full length said: "\"12345...\" (1000000 bytes)".
std::string Quoted(const std::string& text, std::size_t limit = EchoedBytes);
// The same without the quotes, for a number that was read: "0.5",
// "0.00000...1 (1000000 bytes)".
std::string Excerpt(const std::string& text, std::size_t limit = EchoedBytes);

// The text with bytes that do not print as \xNN (line feeds and tabs
// kept), cut to `limit` bytes: for a whole message.
std::string Printable(const std::string& text, std::size_t limit = MessageBytes);

}  // namespace velk_tool

#endif
