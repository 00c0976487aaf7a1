#include "input/input_text.h"

#include <cstdio>

#include "input/input_error.h"

namespace velk_tool {
namespace {

// The length of the UTF-8 sequence starting at `at` (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), 0 when the bytes
// there are not one.
std::size_t SequenceLength(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

std::string Hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", byte);
  return text;
}

// The text with bytes that do not print as \xNN, up to `limit` bytes of
// it (`cut` says whether more was left); `keepLines` keeps line feeds and
// tabs.
std::string Escaped(const std::string& text, std::size_t limit, bool keepLines, bool& cut) {
  std::string shown;
  cut = false;
  for (std::size_t at = 0; at < text.size();) {
    if (shown.size() >= limit) {
      cut = true;
      break;
    }
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = SequenceLength(text, at);
    const bool control = byte < 0x20 || byte == 0x7F;
    if (length == 0 || (control && !(keepLines && (byte == '\n' || byte == '\t')))) {
      shown += Hex(byte);
      ++at;
      continue;
    }
    shown.append(text, at, length);
    at += length;
  }
  return shown;
}

}  // namespace

TextFault FindTextFault(const std::string& text) {
  TextFault fault;
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte == 0) {
      fault = {true, at, "a NUL byte"};
      return fault;
    }
    const std::size_t length = SequenceLength(text, at);
    if (length == 0) {
      fault = {true, at, "a byte that is not UTF-8 (" + Hex(byte) + ")"};
      return fault;
    }
    at += length;
  }
  return fault;
}

void RequireCleanText(const std::string& text, const std::string& where, const std::string& what) {
  const TextFault fault = FindTextFault(text);
  if (!fault.found) return;
  throw InputError(where + ": " + what + " holds " + fault.reason + " at byte " +
                   std::to_string(fault.offset + 1) + " (names and fields must be UTF-8 text)");
}

std::string Quoted(const std::string& text, std::size_t limit) {
  bool cut = false;
  const std::string shown = Escaped(text, limit, false, cut);
  if (!cut) return "\"" + shown + "\"";
  return "\"" + shown + "...\" (" + std::to_string(text.size()) + " bytes)";
}

std::string Excerpt(const std::string& text, std::size_t limit) {
  bool cut = false;
  const std::string shown = Escaped(text, limit, false, cut);
  return cut ? shown + "... (" + std::to_string(text.size()) + " bytes)" : shown;
}

std::string Printable(const std::string& text, std::size_t limit) {
  bool cut = false;
  const std::string shown = Escaped(text, limit, true, cut);
  return cut ? shown + "... (cut)" : shown;
}

}  // namespace velk_tool
