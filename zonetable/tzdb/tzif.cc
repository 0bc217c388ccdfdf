#include "tzdb/tzif.h"

#include "tzdb/regular_file.h"

namespace zonetable::tzdb {
namespace {

// The six counts of a TZif header, in file order.
struct Counts {
  std::uint32_t isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt;
};

inline constexpr std::size_t kHeaderSize = 44;
// A footer longer than this is not a TZ string the tz database writes.
inline constexpr std::size_t kMaxFooterSize = 1024;

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - pos_; }
  std::size_t position() const { return pos_; }

  bool skip(std::size_t n) {
    if (n > remaining()) return false;
    pos_ += n;
    return true;
  }
  std::optional<std::span<const std::uint8_t>> take(std::size_t n) {
    if (n > remaining()) return std::nullopt;
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::int64_t be64(const std::uint8_t* p) {
  return static_cast<std::int64_t>((std::uint64_t{be32(p)} << 32) | be32(p + 4));
}

std::optional<std::pair<int, Counts>> read_header(Reader& in) {
  auto h = in.take(kHeaderSize);
  if (!h) return std::nullopt;
  const std::uint8_t* p = h->data();
  if (p[0] != 'T' || p[1] != 'Z' || p[2] != 'i' || p[3] != 'f') return std::nullopt;
  int version;
  if (p[4] == 0) {
    version = 1;
  } else if (p[4] >= '2' && p[4] <= '9') {
    version = p[4] - '0';
  } else {
    return std::nullopt;
  }
  Counts c{be32(p + 20), be32(p + 24), be32(p + 28), be32(p + 32), be32(p + 36), be32(p + 40)};
  // Consistency rules of the format: the indicator arrays are empty or one per type, and there is at
  // least one type and one abbreviation byte. Type indices are one byte, so at most 256 types.
  if (c.typecnt == 0 || c.typecnt > 256 || c.charcnt == 0) return std::nullopt;
  if ((c.isutcnt != 0 && c.isutcnt != c.typecnt) || (c.isstdcnt != 0 && c.isstdcnt != c.typecnt)) {
    return std::nullopt;
  }
  return std::pair{version, c};
}

// Size of a data block, in 64-bit arithmetic so that hostile counts cannot wrap.
std::uint64_t block_size(const Counts& c, std::uint64_t time_size) {
  return std::uint64_t{c.timecnt} * time_size + c.timecnt + std::uint64_t{c.typecnt} * 6 + c.charcnt +
         std::uint64_t{c.leapcnt} * (time_size + 4) + c.isstdcnt + c.isutcnt;
}

std::optional<TzifData> read_block(Reader& in, const Counts& c, int version, std::size_t time_size) {
  if (block_size(c, time_size) > in.remaining()) return std::nullopt;
  TzifData data;
  data.version = version;
  const std::uint8_t* p = in.take(c.timecnt * time_size)->data();
  data.transitions.reserve(c.timecnt);
  for (std::uint32_t i = 0; i < c.timecnt; ++i) {
    const std::int64_t t = time_size == 8 ? be64(p + 8 * i) : static_cast<std::int32_t>(be32(p + 4 * i));
    if (i > 0 && t <= data.transitions.back()) return std::nullopt;  // must ascend
    data.transitions.push_back(t);
  }
  auto idx = *in.take(c.timecnt);
  for (std::uint8_t v : idx) {
    if (v >= c.typecnt) return std::nullopt;
  }
  data.transition_types.assign(idx.begin(), idx.end());

  auto types = *in.take(std::size_t{c.typecnt} * 6);
  auto chars = *in.take(c.charcnt);
  data.types.reserve(c.typecnt);
  for (std::uint32_t i = 0; i < c.typecnt; ++i) {
    const std::uint8_t* t = types.data() + 6 * i;
    LocalTimeType type;
    type.utoff = static_cast<std::int32_t>(be32(t));
    // -2^31 is excluded so that the offset can be negated; real offsets are within a day.
    if (type.utoff == INT32_MIN || t[4] > 1 || t[5] >= c.charcnt) return std::nullopt;
    type.is_dst = t[4] == 1;
    std::size_t end = t[5];
    while (end < chars.size() && chars[end] != 0)
      ++end;
    type.abbreviation.assign(chars.begin() + t[5], chars.begin() + end);
    data.types.push_back(std::move(type));
  }
  in.skip(std::size_t{c.leapcnt} * (time_size + 4) + c.isstdcnt + c.isutcnt);
  return data;
}

}  // namespace

std::optional<TzifData> parse_tzif(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxTzifFileSize) return std::nullopt;
  Reader in(bytes);
  auto v1 = read_header(in);
  if (!v1) return std::nullopt;
  const auto [version, counts1] = *v1;
  if (version == 1) return read_block(in, counts1, 1, 4);

  // Version 2 and later: skip the 32-bit block, then read the second header and the 64-bit block.
  if (block_size(counts1, 4) > in.remaining()) return std::nullopt;
  in.skip(block_size(counts1, 4));
  auto v2 = read_header(in);
  if (!v2 || v2->first != version) return std::nullopt;
  auto data = read_block(in, v2->second, version, 8);
  if (!data) return std::nullopt;

  // Footer: a newline, the TZ string (possibly empty), a newline.
  auto nl = in.take(1);
  if (!nl || (*nl)[0] != '\n') return std::nullopt;
  std::string footer;
  for (;;) {
    auto ch = in.take(1);
    if (!ch) return std::nullopt;  // truncated before the closing newline
    if ((*ch)[0] == '\n') break;
    if ((*ch)[0] == 0 || footer.size() >= kMaxFooterSize) return std::nullopt;
    footer.push_back(static_cast<char>((*ch)[0]));
  }
  data->footer = std::move(footer);
  return data;
}

std::optional<TzifData> read_tzif_file(const std::string& path) {
  auto bytes = read_regular_file(path, kMaxTzifFileSize);
  if (!bytes) return std::nullopt;
  return parse_tzif(*bytes);
}

}  // namespace zonetable::tzdb
