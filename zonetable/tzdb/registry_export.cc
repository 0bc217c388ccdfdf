#include "tzdb/registry_export.h"

#include <memory>
#include <optional>
#include <unordered_map>

#include "tzdb/database.h"
#include "tzdb/regular_file.h"

namespace zonetable::tzdb {
namespace {

inline constexpr char16_t kReplacement = 0xFFFD;

void append_utf8(std::u16string& out, std::span<const std::uint8_t> in) {
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t b = in[i];
    int extra;
    char32_t cp;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    for (; j < in.size() && j <= i + extra && (in[j] & 0xC0) == 0x80; ++j)
      cp = (cp << 6) | (in[j] & 0x3F);
    const bool overlong =
        (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (j != i + 1 + extra || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      i = j;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i = j;
  }
}

bool is_space(char16_t c) {
  return c == u' ' || c == u'\t';
}

std::u16string_view trim(std::u16string_view s) {
  while (!s.empty() && (is_space(s.front()) || s.front() == 0xFEFF))
    s.remove_prefix(1);
  while (!s.empty() && is_space(s.back()))
    s.remove_suffix(1);
  return s;
}

char16_t ascii_lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

std::u16string lower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    c = ascii_lower(c);
  return out;
}

bool starts_with_ignoring_case(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && equal_ignoring_ascii_case(s.substr(0, prefix.size()), prefix);
}

class Lines {
 public:
  explicit Lines(std::u16string_view text) : text_(text) {}
  std::optional<std::u16string_view> next() {
    if (pos_ >= text_.size()) return std::nullopt;
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != u'\n' && text_[end] != u'\r')
      ++end;
    std::u16string_view line = text_.substr(pos_, end - pos_);
    if (end < text_.size() && text_[end] == u'\r' && end + 1 < text_.size() && text_[end + 1] == u'\n') ++end;
    pos_ = end + 1;
    return line;
  }

 private:
  std::u16string_view text_;
  std::size_t pos_ = 0;
};

// A quoted string at the start of `s`, with \\ and \" unescaped; `s` moves past the closing quote.
std::optional<std::u16string> quoted(std::u16string_view& s) {
  if (s.empty() || s.front() != u'"') return std::nullopt;
  std::u16string out;
  std::size_t i = 1;
  for (; i < s.size() && s[i] != u'"'; ++i) {
    if (s[i] == u'\\' && i + 1 < s.size()) ++i;
    out.push_back(s[i]);
  }
  if (i >= s.size()) return std::nullopt;
  s.remove_prefix(i + 1);
  return out;
}

int hex_digit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  c = ascii_lower(c);
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Comma-separated hex bytes; a line ending in a backslash continues on the next line.
std::optional<std::vector<std::uint8_t>> hex_bytes(std::u16string_view s, Lines& lines) {
  std::vector<std::uint8_t> out;
  for (;;) {
    s = trim(s);
    bool more = false;
    if (!s.empty() && s.back() == u'\\') {
      more = true;
      s.remove_suffix(1);
    }
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && is_space(s[i]))
        ++i;
      if (i == s.size()) break;
      int value = 0, digits = 0;
      while (i < s.size() && hex_digit(s[i]) >= 0 && digits < 2)
        value = value * 16 + hex_digit(s[i++]), ++digits;
      if (digits == 0) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(value));
      while (i < s.size() && is_space(s[i]))
        ++i;
      if (i < s.size() && s[i] != u',') return std::nullopt;
      ++i;
    }
    if (!more) return out;
    auto next = lines.next();
    if (!next) return out;
    s = *next;
  }
}

std::optional<std::uint32_t> dword(std::u16string_view s) {
  s = trim(s);
  if (s.empty() || s.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char16_t c : s) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

enum class Value { kSet, kDelete, kSkip };

// One value line `"name"=data` or `@=data` (continuation lines are taken from `lines`).
Value parse_value(std::u16string_view line, Lines& lines, bool unicode_file, StoredValue& out) {
  std::u16string name;
  if (!line.empty() && line.front() == u'@') {
    line.remove_prefix(1);
  } else {
    auto n = quoted(line);
    if (!n) return Value::kSkip;
    name = std::move(*n);
  }
  line = trim(line);
  if (line.empty() || line.front() != u'=') return Value::kSkip;
  line = trim(line.substr(1));
  out.name = std::move(name);

  if (line == u"-") return Value::kDelete;
  if (!line.empty() && line.front() == u'"') {
    auto text = quoted(line);
    if (!text || !trim(line).empty()) return Value::kSkip;
    out.type = StoredValue::Type::kString;
    out.text = std::move(*text);
    return Value::kSet;
  }
  if (starts_with_ignoring_case(line, u"dword:")) {
    auto v = dword(line.substr(6));
    if (!v) return Value::kSkip;
    out.type = StoredValue::Type::kBinary;
    out.bytes = {static_cast<std::uint8_t>(*v), static_cast<std::uint8_t>(*v >> 8),
                 static_cast<std::uint8_t>(*v >> 16), static_cast<std::uint8_t>(*v >> 24)};
    return Value::kSet;
  }
  // hex: is binary data, hex(n): data of registry type n; types 1 and 2 are strings, written as UTF-16LE
  // by the Unicode editor and as single bytes by the older one.
  int type = 3;
  if (starts_with_ignoring_case(line, u"hex:")) {
    line.remove_prefix(4);
  } else if (starts_with_ignoring_case(line, u"hex(")) {
    const std::size_t close = line.find(u"):");
    if (close == std::u16string_view::npos || close < 5 || close > 12) return Value::kSkip;
    std::uint32_t type_code = 0;
    for (char16_t c : line.substr(4, close - 4)) {
      const int d = hex_digit(c);
      if (d < 0) return Value::kSkip;
      type_code = type_code * 16 + static_cast<std::uint32_t>(d);
    }
    type = type_code <= 0xFFFF ? static_cast<int>(type_code) : 0;
    line.remove_prefix(close + 2);
  } else {
    return Value::kSkip;
  }
  auto bytes = hex_bytes(line, lines);
  if (!bytes) return Value::kSkip;
  if ((type == 1 || type == 2) && !unicode_file) {
    out.type = StoredValue::Type::kString;
    for (std::uint8_t b : *bytes) {
      if (b == 0) break;
      out.text.push_back(b);
    }
    return Value::kSet;
  }
  out.type = StoredValue::Type::kBinary;
  out.bytes = std::move(*bytes);
  return Value::kSet;
}

// The zone key name of a section path "...\Time Zones\<name>", or std::nullopt for any other section.
std::optional<std::u16string> zone_key_name(std::u16string_view path) {
  static constexpr std::u16string_view kParent = u"\\time zones\\";
  const std::u16string low = lower(path);
  const std::size_t at = low.rfind(kParent);
  if (at == std::u16string::npos) return std::nullopt;
  std::u16string_view name = path.substr(at + kParent.size());
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos) return std::nullopt;
  return std::u16string(name);
}

}  // namespace

std::u16string decode_registry_text(std::span<const std::uint8_t> bytes) {
  std::u16string text;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    return text;
  }
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  text.reserve(bytes.size());
  append_utf8(text, bytes);
  return text;
}

std::vector<StoredKey> parse_registry_export(std::span<const std::uint8_t> bytes) {
  std::vector<StoredKey> keys;
  if (bytes.size() > kMaxRegistryFileSize) return keys;
  const std::u16string text = decode_registry_text(bytes);
  Lines lines(text);

  std::optional<std::u16string_view> first;
  while ((first = lines.next()) && trim(*first).empty()) {
  }
  if (!first) return keys;
  const std::u16string_view header = trim(*first);
  bool unicode_file;
  if (header == u"Windows Registry Editor Version 5.00") {
    unicode_file = true;
  } else if (header == u"REGEDIT4") {
    unicode_file = false;
  } else {
    return keys;
  }

  // Keys and their values are found by lower-case name through hash maps, so that a file of many
  // sections or values takes time in proportion to its size.
  struct Key {
    std::u16string name;
    std::unordered_map<std::u16string, StoredValue> values;
    std::vector<std::u16string> order;  // lower-case value names in order of first appearance
  };
  std::vector<Key> found;
  std::unordered_map<std::u16string, std::size_t> index;  // lower-case key name -> position in found
  constexpr std::size_t kNoKey = SIZE_MAX;
  std::size_t current = kNoKey;  // the zone key that value lines go to
  while (auto raw = lines.next()) {
    const std::u16string_view line = trim(*raw);
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      current = kNoKey;
      const std::size_t close = line.rfind(u']');
      if (close == std::u16string_view::npos || close < 2 || line[1] == u'-') continue;
      auto name = zone_key_name(line.substr(1, close - 1));
      if (!name) continue;
      auto [it, added] = index.try_emplace(lower(*name), found.size());
      if (added) found.push_back(Key{std::move(*name), {}, {}});
      current = it->second;
      continue;
    }
    StoredValue value;
    const Value what = parse_value(line, lines, unicode_file, value);
    if (current == kNoKey || what == Value::kSkip) continue;
    Key& key = found[current];
    std::u16string low = lower(value.name);
    if (what == Value::kDelete) {
      key.values.erase(low);
    } else {
      if (key.values.find(low) == key.values.end()) key.order.push_back(low);
      key.values.insert_or_assign(std::move(low), std::move(value));
    }
  }

  keys.reserve(found.size());
  for (Key& key : found) {
    StoredKey out{std::move(key.name), {}};
    for (const auto& low : key.order) {
      auto it = key.values.find(low);
      if (it == key.values.end()) continue;  // deleted (and perhaps set again later, then taken here once)
      out.values.push_back(std::move(it->second));
      key.values.erase(it);
    }
    keys.push_back(std::move(out));
  }
  return keys;
}

std::vector<StoredKey> read_registry_export(const std::string& path) {
  // A pipe or a device put in the file's place after it was chosen must not hold up the load.
  const auto bytes = read_regular_file(path, kMaxRegistryFileSize);
  return bytes ? parse_registry_export(*bytes) : std::vector<StoredKey>{};
}

std::unique_ptr<Database> open_registry_export(const std::string& path) {
  return std::make_unique<MemoryDatabase>(read_registry_export(path));
}

}  // namespace zonetable::tzdb
