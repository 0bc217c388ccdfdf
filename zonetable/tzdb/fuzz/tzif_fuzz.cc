// Arbitrary bytes through the TZif reader, and whatever it accepts on through the TZ string parser and
// the record packing, as the system source runs them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tzdb/system_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zonetable::tzdb;
  auto tzif = parse_tzif(std::span(data, size));
  if (tzif) {
    const auto rule = current_rule(*tzif);
    if (auto packed = rule ? pack_posix_tz(*rule) : std::nullopt) {
      const auto bytes = tzi_bytes(packed->record);
      if (tzi_from_bytes(bytes) != packed->record) __builtin_trap();
    }
  }
  return 0;
}
