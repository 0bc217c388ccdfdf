#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "port/machine_zone.h"
#include "tzdb/regular_file.h"
#include "tzdb/tzif.h"

namespace zonetable::port {
namespace {

// The file holds one zone name; anything longer is no such file.
constexpr std::size_t kMaxTimezoneFileSize = 4096;
// The kernel's own limit on the links one path may pass through.
constexpr int kMaxLinks = 40;

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The zone name below ".../zoneinfo/" in a path, if it has one.
std::optional<std::string> name_below_zoneinfo(const std::filesystem::path& path) {
  const std::string text = path.lexically_normal().generic_string();
  constexpr std::string_view kMarker = "zoneinfo/";
  const auto at = text.rfind(kMarker);
  if (at == std::string::npos || at + kMarker.size() >= text.size()) return std::nullopt;
  return text.substr(at + kMarker.size());
}

struct Chain {
  std::optional<std::string> name;  // from the last link that names a zone
  std::filesystem::path end;        // where the chain ends (the path itself when it is no link)
};

// Follows `path` through its symbolic links, as the C library does when it opens it.
Chain follow_links(const std::filesystem::path& path) {
  Chain chain{std::nullopt, path};
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(chain.end, error)) || error) break;
    std::filesystem::path target = std::filesystem::read_symlink(chain.end, error);
    if (error) break;
    if (target.is_relative()) target = chain.end.parent_path() / target;
    chain.end = target.lexically_normal();
    if (auto name = name_below_zoneinfo(chain.end)) chain.name = std::move(name);
  }
  return chain;
}

std::optional<std::string> first_line(const std::string& file) {
  const auto bytes = tzdb::read_regular_file(file, kMaxTimezoneFileSize);
  if (!bytes) return std::nullopt;
  const std::string text(bytes->begin(), bytes->end());
  const std::string_view line = trimmed(std::string_view(text).substr(0, text.find('\n')));
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

bool same_contents(const std::vector<std::uint8_t>& bytes, const std::string& zone_file) {
  const auto other = tzdb::read_regular_file(zone_file, tzdb::kMaxTzifFileSize);
  return other && *other == bytes;
}

// The last search, kept until the file or the folder changes.
struct Search {
  std::string path, zoneinfo;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  std::optional<std::string> found;

  bool same_file(const std::string& p, const std::string& z, const struct stat& st) const {
    return p == path && z == zoneinfo && st.st_dev == device && st.st_ino == inode && st.st_size == size &&
           st.st_mtim.tv_sec == modified.tv_sec && st.st_mtim.tv_nsec == modified.tv_nsec;
  }
};

std::mutex g_search_lock;
Search g_last_search;
std::atomic<std::size_t> g_searches{0};

std::optional<std::string> search_candidates(const std::vector<std::uint8_t>& bytes,
                                             const std::string& zoneinfo,
                                             std::span<const std::string_view> candidates) {
  ++g_searches;
  for (std::string_view zone : candidates) {
    if (same_contents(bytes, zoneinfo + "/" + std::string(zone))) return std::string(zone);
  }
  return std::nullopt;
}

// The zone whose file `bytes` is a copy of; see machine_zone_name. `st` was taken before `bytes` were
// read, so that a file replaced in between is searched again on the next call.
std::optional<std::string> zone_of_copy(const std::filesystem::path& file, const struct stat& st,
                                        const std::vector<std::uint8_t>& bytes,
                                        const std::string& timezone_file, const std::string& zoneinfo,
                                        std::span<const std::string_view> candidates) {
  if (auto named = first_line(timezone_file); named && same_contents(bytes, zoneinfo + "/" + *named)) {
    return named;
  }
  std::lock_guard<std::mutex> hold(g_search_lock);
  if (!g_last_search.same_file(file.string(), zoneinfo, st)) {
    g_last_search = Search{file.string(),
                           zoneinfo,
                           st.st_dev,
                           st.st_ino,
                           st.st_size,
                           st.st_mtim,
                           search_candidates(bytes, zoneinfo, candidates)};
  }
  return g_last_search.found;
}

}  // namespace

void reset_process_zone() {
  unsetenv("TZ");
  tzset();
}

std::optional<std::string> machine_zone_name(const std::string& localtime, const std::string& timezone_file,
                                             const std::string& zoneinfo,
                                             std::span<const std::string_view> candidates) {
  const Chain chain = follow_links(localtime);
  if (chain.name) return chain.name;
  // A zone file that the C library would read wins over a name that may be stale; anything else there
  // (missing, not a regular file, not a zone file) leaves the name to /etc/timezone.
  struct stat st;
  if (::stat(chain.end.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (auto bytes = tzdb::read_regular_file(chain.end.string(), tzdb::kMaxTzifFileSize);
        bytes && tzdb::parse_tzif(*bytes)) {
      return zone_of_copy(chain.end, st, *bytes, timezone_file, zoneinfo, candidates);
    }
  }
  return first_line(timezone_file);
}

std::size_t localtime_content_searches() {
  return g_searches.load();
}

}  // namespace zonetable::port
