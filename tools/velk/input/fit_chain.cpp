/*
 * Turns a chain file with free parameters into an ordinary chain and a list of what is free in it.
 * Each {"fit": ...} object is noted under a label and replaced by its initial value, so
 * ChainFromJson sees only a plain chain document. The labels are then looked up among the
 * parameter slots of the finished chain, which tell where in the path list each value stands. The
 * replacement must therefore come before the chain is built, and the lookup after it.
 */
#include "input/fit_chain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "input/bounded_file.h"
#include "input/input_error.h"
#include "input/input_text.h"
#include "input/json_file.h"
#include "input/suggest.h"

namespace velk_tool {
namespace {

using nlohmann::json;

const std::vector<std::string> FreeParameterKeys = {"fit", "low", "high", "log"};

// A free parameter as the chain file writes it.
struct WrittenFree {
  std::string label;  // "1.velocity", "0.capacity.1"
  json value;         // {"fit": initial, "low": a, "high": b, "log": true}
};

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the ending.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsFreeParameter(const json& value) { return value.is_object() && value.contains("fit"); }

// Only a missing key takes the value `absent`; a key that is present but holds null, a string or
// true is refused, not defaulted.
double FreeParameterNumber(const json& written, const std::string& key, double absent,
                           const std::string& where) {
  if (!written.contains(key)) return absent;
  const json& value = written.at(key);
  if (!value.is_number())
    throw InputError(where + ": \"" + key + "\" must be a number, not " + Quoted(value.dump()));
  return value.get<double>();
}

// Replaces each free parameter of a record by its initial value, keeping
// what was written for it ({"fit", "low", "high", "log"}).
json PlainRecord(const json& record, int index, const std::string& origin,
                 std::vector<WrittenFree>& writtenFree) {
  // Anything but an object, such as a number of a raw path list, goes back unchanged and is left
  // for ChainFromJson to judge.
  if (!record.is_object()) return record;
  json plain = record;
  for (auto item = plain.begin(); item != plain.end(); ++item) {
    const std::string label = std::to_string(index) + "." + item.key();
    json& value = item.value();
    if (value.is_object()) {
      if (!IsFreeParameter(value))
        throw InputError(origin + ": " + label + ": a free parameter is written {\"fit\": initial, "
                         "\"low\": a, \"high\": b}; this object has no \"fit\"");
      // The object must be saved before the next line overwrites it with its own "fit" member.
      writtenFree.push_back({label, value});
      value = value.at("fit");
    } else if (value.is_array()) {
      // Entries of a list get their position as a further label part: in record 1, "capacity":
      // [{"fit": 2}, 1, 1] notes "1.capacity.0" and leaves [2, 1, 1].
      for (std::size_t factor = 0; factor < value.size(); ++factor) {
        const std::string factorLabel = label + "." + std::to_string(factor);
        json& item = value[factor];
        if (IsFreeParameter(item)) {
          writtenFree.push_back({factorLabel, item});
          item = item.at("fit");
        } else if (item.is_object()) {  // a decay chain's member: "0.members.2.decay"
          for (auto memberItem = item.begin(); memberItem != item.end(); ++memberItem)
            if (memberItem.value().is_object()) {
              const std::string memberLabel = factorLabel + "." + memberItem.key();
              if (!IsFreeParameter(memberItem.value()))
                throw InputError(origin + ": " + memberLabel + ": a free parameter is written {\"fit\": "
                                 "initial, \"low\": a, \"high\": b}; this object has no \"fit\"");
              writtenFree.push_back({memberLabel, memberItem.value()});
              memberItem.value() = memberItem.value().at("fit");
            }
        }
      }
    }
  }
  return plain;
}

// Joins what was written for a parameter with the slot found for it. `initial` is passed in by the
// caller instead of being read from "fit", which serves only for the message here.
FreeParameter FreeParameterOf(const WrittenFree& written, const ParameterSlot& slot,
                              double initial, const std::string& origin) {
  const std::string where = origin + ": free parameter " + slot.label;
  const json& value = written.value;
  for (auto item = value.begin(); item != value.end(); ++item)
    if (std::find(FreeParameterKeys.begin(), FreeParameterKeys.end(), item.key()) ==
        FreeParameterKeys.end())
      throw InputError(where + ": unknown key " + Quoted(item.key()) +
                       DidYouMean(item.key(), FreeParameterKeys) +
                       " (a free parameter takes \"fit\", \"low\", \"high\" and \"log\")");
  FreeParameter parameter{slot, initial, FreeParameterNumber(value, "low", 0.0, where),
                          FreeParameterNumber(value, "high", std::numeric_limits<double>::infinity(), where),
                          false};
  if (value.contains("log")) {
    if (!value.at("log").is_boolean())
      throw InputError(where + ": \"log\" must be true or false, not " + value.at("log").dump());
    parameter.log = value.at("log").get<bool>();
  }
  // The conditions are written negated so that a NaN would fail them too. "low" can be quoted in
  // the message because its default of 0 passes, so a failure means the key is present.
  if (!(parameter.low >= 0.0))
    throw InputError(where + ": \"low\" is " + value.at("low").dump() +
                     ", but the parameter cannot be negative");
  // Equal bounds are refused, as they leave nothing to fit.
  if (!(parameter.low < parameter.high))
    throw InputError(where + ": \"low\" must be below \"high\"");
  // Both bounds belong to the range: with "low" 1 and "high" 5, an initial value of 5 is accepted
  // and 5.1 is not.
  if (!(parameter.low <= initial && initial <= parameter.high))
    throw InputError(where + ": the initial value " + value.at("fit").dump() +
                     " lies outside \"low\" .. \"high\"");
  // The logarithm of zero is not finite. Only the initial value is tested; "low" may still be 0,
  // its default.
  if (parameter.log && !(initial > 0.0))
    throw InputError(where + ": a \"log\" parameter needs a positive initial value");
  return parameter;
}

}  // namespace

FitChain ReadFitChain(const std::string& path) {
  const json document = ReadJsonFile(path, MaxChainFileBytes, "chain file");
  json plain = document;
  // Points into `plain`, not at a copy, so the records replaced through it below are the ones
  // ChainFromJson reads.
  json* records = plain.is_object() && plain.contains("chain") ? &plain["chain"] : &plain;
  std::vector<WrittenFree> writtenFree;
  if (records->is_array()) {
    for (std::size_t i = 0; i < records->size(); ++i) {
      json& record = (*records)[i];
      // Tested before PlainRecord, which would otherwise take the bare object for a record and
      // look for free parameters among its keys.
      if (IsFreeParameter(record))
        throw InputError(path + ": free parameters ({\"fit\": ...}) stand in named records, not "
                         "in a path list of numbers");
      record = PlainRecord(record, static_cast<int>(i), path, writtenFree);
    }
  }
  FitChain fit{ChainFromJson(plain, path, FileStem(path)), {}};
  const std::vector<ParameterSlot> slots = ParameterSlots(fit.chain);
  for (const WrittenFree& written : writtenFree) {
    const ParameterSlot* found = nullptr;
    // A label without a position also matches the slot numbered 0: "1.capacity" finds
    // "1.capacity.0". The pointer stays valid because `slots` does not change while it is in use.
    for (const ParameterSlot& slot : slots)
      if (slot.label == written.label || slot.label == written.label + ".0")
        found = &slot;
    if (found == nullptr)
      throw InputError(path + ": " + written.label + " is not a parameter of the chain" +
                       (EndsWith(written.label, ".branching") ? " (the last member's \"branching\" feeds no member)"
                                                              : ""));
    // The initial value is taken from the built path list, so the bounds are checked against the
    // number the chain really holds.
    fit.free.push_back(FreeParameterOf(written, *found,
                                       fit.chain.pathList[static_cast<std::size_t>(found->element)],
                                       path));
  }
  if (fit.free.empty())
    throw InputError(path + ": the chain has no free parameter; write one as {\"fit\": initial, "
                     "\"low\": a, \"high\": b} in place of its number");
  // The list so far follows the records and, within each, the key order of the JSON object, which
  // nlohmann::json sorts by name; sorting by element gives path-list order.
  std::sort(fit.free.begin(), fit.free.end(),
            [](const FreeParameter& a, const FreeParameter& b) { return a.slot.element < b.slot.element; });
  return fit;
}

}  // namespace velk_tool
