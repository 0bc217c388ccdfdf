#pragma once
// notifyctl's table of the library's calls: for each, the arguments it takes from the command line,
// the outputs it prints, and how it calls the library.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/values.h"

namespace notifyclient::tools {

enum class ArgKind {
  kGuid,    // GUID text
  kLong,    // 32-bit integer
  kShort,   // 16-bit integer
  kByte,    // 8-bit unsigned integer
  kText16,  // UTF-8 text sent as a zero-terminated UTF-16 string
  kText8,   // text sent as a zero-terminated 8-bit string
  kChars,   // text of at most `size` bytes, padded with zeros
  kUnits,   // text of at most `size` UTF-16 units, padded with zeros
  kRecord,  // `size` bytes as hexadecimal digits or @file, padded with zeros
  kRnaId,   // the GUID text of an RNA registration, passed on as it is
};

struct ArgForm {
  const char* name;
  ArgKind kind;
  size_t size = 0;
};

struct Value {
  int64_t integer = 0;
  GuidBytes guid;
  std::vector<uint8_t> bytes;
  std::u16string units;
  std::string text;
};

// Checks and converts one argument; throws ValueError.
Value parse_value(const ArgForm& form, std::string_view text);
// How the argument is written on the command line, for the help texts.
std::string describe(const ArgForm& form);

// Integers, texts (GUIDs, hexadecimal, characters) and lists of integers.
using Output = std::variant<int64_t, std::string, std::vector<int64_t>>;
struct Outcome {
  int32_t result = 0;
  std::vector<std::pair<std::string, Output>> outputs;
};

struct CallEntry {
  std::string name;  // the exported call without its prefix
  std::string summary;
  std::vector<ArgForm> args;
  std::vector<std::string> outputs;
  std::function<Outcome(const std::vector<Value>&)> invoke;
};

const std::vector<CallEntry>& call_table();

}  // namespace notifyclient::tools
