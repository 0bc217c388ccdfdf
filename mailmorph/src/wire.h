// Records that worker processes and the process that made them exchange: little-endian numbers
// and length-prefixed bytes, read back with every length checked against what is there.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace mailmorph {

class WireWriter {
 public:
  explicit WireWriter(std::string& out) : out_(out) {}
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u32(uint32_t v) { put(&v, sizeof v); }
  void u64(uint64_t v) { put(&v, sizeof v); }
  void bytes(std::string_view v) {
    u64(v.size());
    out_.append(v);
  }

 private:
  void put(const void* v, size_t n) { out_.append(static_cast<const char*>(v), n); }
  std::string& out_;
};

// Each read is false, and every later one too, once the record ends before what it asks for.
class WireReader {
 public:
  explicit WireReader(std::string_view in) : in_(in) {}
  bool u8(uint8_t& v) { return get(&v, sizeof v); }
  bool u32(uint32_t& v) { return get(&v, sizeof v); }
  bool u64(uint64_t& v) { return get(&v, sizeof v); }
  bool bytes(std::string& v) {
    uint64_t n = 0;
    if (!u64(n) || n > in_.size()) return fail();
    v.assign(in_.substr(0, n));
    in_.remove_prefix(n);
    return true;
  }
  bool done() const { return ok_ && in_.empty(); }
  size_t rest() const { return in_.size(); }

 private:
  bool get(void* v, size_t n) {
    if (!ok_ || in_.size() < n) return fail();
    std::memcpy(v, in_.data(), n);
    in_.remove_prefix(n);
    return true;
  }
  bool fail() {
    ok_ = false;
    return false;
  }
  std::string_view in_;
  bool ok_ = true;
};

}  // namespace mailmorph
