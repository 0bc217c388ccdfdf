// Helpers of the zone database tests: scratch folders, files, UTF-16 texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "scratch_folder.h"

namespace zonetable::tzdb::testing {

// A fresh folder under TMPDIR, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir() : scratch_("zonetable-tzdb"), path_(scratch_.str()) {}

  const std::string& path() const { return path_; }
  // Writes `bytes` to `relative` (parent folders created), returning the full path.
  std::string write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const;
  std::string write(const std::string& relative, std::string_view text) const;

 private:
  voicemsg::test::ScratchFolder scratch_;
  std::string path_;
};

std::vector<std::uint8_t> read_file(const std::string& path);

// ASCII/UTF-8 text for test messages (units beyond ASCII shown as '?').
std::string narrow(std::u16string_view s);
std::u16string widen(std::string_view ascii);

// `text` as UTF-16LE bytes, preceded by the byte-order mark FF FE.
std::vector<std::uint8_t> utf16le_with_bom(std::u16string_view text);

// Opens `fifo` for writing without blocking and closes it again.
void unblock_fifo_reader(const std::string& fifo);

// Waits for `result` (bounded, so that a failing run does not hang); when it is not ready by then, opens
// `fifo` for writing and closes it, so that a reader stuck in it gets to the end, and gives false.
template <typename T>
bool finishes_or_unblock(std::future<T>& result, const std::string& fifo) {
  if (result.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
  unblock_fifo_reader(fifo);
  result.wait();
  return false;
}
inline constexpr char kZoneinfo[] = "/usr/share/zoneinfo";

}  // namespace zonetable::tzdb::testing
