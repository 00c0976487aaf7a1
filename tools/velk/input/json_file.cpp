#include "input/json_file.h"

#include <cstddef>
#include <iterator>
#include <vector>

#include "input/bounded_file.h"
#include "input/input_error.h"
#include "input/input_text.h"

namespace velk_tool {
namespace {

using nlohmann::json;

// "a.json:3:14" for the byte at `offset` of the text.
std::string Place(const std::string& origin, const std::string& text, std::size_t offset, TextStart start) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  const long column = static_cast<long>(offset - lineStart) + (line == 1 ? start.column : 1);
  return origin + ":" + std::to_string(start.line + static_cast<long>(line) - 1) + ":" + std::to_string(column);
}

// An iterator over the text that counts the characters the parser has
// taken, so that an event (a key) can be placed in the text: the parser
// passes positions to its error events only.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, std::size_t* taken) : at_(at), taken_(taken) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++*taken_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  std::size_t* taken_;
};

// Builds the document from the parser's events, as the parser's own builder
// would, and stops at the first key that an object already holds (the
// parser would let the last one win).
class DocumentBuilder : public nlohmann::json_sax<json> {
 public:
  DocumentBuilder(json& root, const std::size_t* taken) : root_(root), taken_(taken) {}

  bool null() override { return Value(nullptr); }
  bool boolean(bool value) override { return Value(value); }
  bool number_integer(number_integer_t value) override { return Value(value); }
  bool number_unsigned(number_unsigned_t value) override { return Value(value); }
  bool number_float(number_float_t value, const string_t&) override { return Value(value); }
  bool string(string_t& value) override { return Value(value); }
  bool binary(binary_t& value) override { return Value(json::binary(value)); }
  bool start_object(std::size_t) override { return Open(json::object()); }
  bool start_array(std::size_t) override { return Open(json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t& name) override {
    json& object = *stack_.back();
    if (object.contains(name)) {
      duplicate_ = name;
      duplicateEnd_ = *taken_;  // just past the key's closing quote
      return false;
    }
    key_ = name;
    return true;
  }

  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception& error) override {
    errorPosition_ = position;
    errorToken_ = lastToken;
    errorText_ = error.what();
    errorId_ = error.id;
    return false;
  }

  const std::string& duplicate() const { return duplicate_; }
  std::size_t duplicateEnd() const { return duplicateEnd_; }
  std::size_t errorPosition() const { return errorPosition_; }
  const std::string& errorToken() const { return errorToken_; }
  const std::string& errorText() const { return errorText_; }
  int errorId() const { return errorId_; }
  // The path of the object holding the duplicate key: "/chain/1".
  std::string Path() const {
    std::string path;
    for (std::size_t i = 0; i + 1 < stack_.size(); ++i) path += "/" + steps_[i];
    return path.empty() ? "/" : path;
  }

 private:
  json* Insert(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      steps_.back() = std::to_string(parent.size());
      parent.push_back(std::move(value));
      return &parent.back();
    }
    steps_.back() = key_;
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool Value(json value) {
    Insert(std::move(value));
    return true;
  }
  bool Open(json container) {
    stack_.push_back(Insert(std::move(container)));
    steps_.emplace_back();
    return true;
  }
  bool Close() {
    stack_.pop_back();
    steps_.pop_back();
    return true;
  }

  json& root_;
  const std::size_t* taken_;
  std::size_t duplicateEnd_ = 0;
  std::vector<json*> stack_;
  std::vector<std::string> steps_;  // the key or index within each open container
  std::string key_;
  std::string duplicate_;
  std::size_t errorPosition_ = 0;
  std::string errorToken_, errorText_;
  int errorId_ = 0;
};

// The parser's reason echoes the token it read last, which may be a whole
// file's worth of text: it is cut to this length.
constexpr std::size_t ReasonBytes = 200;

// The parser's reason without its "[json.exception.parse_error.101] parse
// error at line 3, column 5: " prefix.
std::string Reason(const std::string& what) {
  const std::size_t colon = what.find(": ");
  const std::size_t bracket = what.find("] ");
  if (colon != std::string::npos) return what.substr(colon + 2);
  if (bracket != std::string::npos) return what.substr(bracket + 2);
  return what;
}

}  // namespace

json ParseJsonText(const std::string& text, const std::string& origin, TextStart start) {
  json document;
  std::size_t taken = 0;
  DocumentBuilder builder(document, &taken);
  const CountingIterator first(text.data(), &taken), last(text.data() + text.size(), &taken);
  if (json::sax_parse(first, last, &builder)) return document;
  if (!builder.duplicate().empty()) {
    // The key's opening quote: back from its closing one.
    std::size_t quote = builder.duplicateEnd() >= 2 ? builder.duplicateEnd() - 2 : 0;
    while (quote > 0 && !(text[quote] == '"' && text[quote - 1] != '\\')) --quote;
    throw InputError(Place(origin, text, quote, start) + ": the key " + Quoted(builder.duplicate()) +
                     " appears twice in the object at " + builder.Path() +
                     "; each key may appear once");
  }
  constexpr int NumberOverflow = 406;
  if (builder.errorId() == NumberOverflow) {
    const std::size_t first = builder.errorPosition() >= builder.errorToken().size()
                                  ? builder.errorPosition() - builder.errorToken().size()
                                  : 0;
    throw InputError(Place(origin, text, first, start) + ": the number " + Quoted(builder.errorToken()) +
                     " lies outside the range of doubles (about 1.8e308)");
  }
  // The position is that of the byte after the offending token.
  const std::size_t at = builder.errorPosition() > 0 ? builder.errorPosition() - 1 : 0;
  throw InputError(Place(origin, text, at, start) + ": invalid JSON: " +
                   Printable(Reason(builder.errorText()), ReasonBytes));
}

json ReadJsonFile(const std::string& path, std::size_t maxBytes, const std::string& what) {
  return ParseJsonText(ReadBoundedFile(path, maxBytes, what), path);
}

}  // namespace velk_tool
