#include "src/strings.h"

#include <array>
#include <string>

#include "src/id_table.h"
#include "tzdb/zones.h"

namespace zonetable {
namespace {

constexpr std::int32_t kEntries = 75;
constexpr std::int32_t kStandardNameBase = 100;

// String n is zone n - 1's display text as the string table has it: the catalogue's places after the
// offset the table wrote for the zone.
const std::array<std::u16string, kEntries>& display_texts() {
  static const auto texts = [] {
    std::array<std::u16string, kEntries> out;
    for (std::size_t id = 0; id < out.size(); ++id) {
      const tzdb::ZoneSource& zone = tzdb::kZoneSources[id];
      out[id] = tzdb::display_text(zone.string_table_offset * 60, zone.places);
    }
    return out;
  }();
  return texts;
}

// The standard names of strings 101-175 are those of zones 0-74 except at these places, where the
// resource keeps the zones' older names.
struct NameOverride {
  std::int32_t id;
  const char16_t* text;
};
constexpr std::array<NameOverride, 8> kOlderNames = {{
    {107, u"Mexico Standard Time"},
    {141, u"Russian Standard Time"},
    {147, u"Ekaterinburg Standard Time"},
    {151, u"N. Central Asia Standard Time"},
    {156, u"North Asia Standard Time"},
    {158, u"North Asia East Standard Time"},
    {164, u"Yakutsk Standard Time"},
    {171, u"Vladivostok Standard Time"},
}};

}  // namespace

const char16_t* resource_string(std::int32_t id) {
  if (id >= 1 && id <= kEntries) return display_texts()[static_cast<std::size_t>(id - 1)].c_str();
  if (id > kStandardNameBase && id <= kStandardNameBase + kEntries) {
    for (const NameOverride& older : kOlderNames) {
      if (older.id == id) return older.text;
    }
    return kStandardNames[id - kStandardNameBase - 1];
  }
  return nullptr;
}

}  // namespace zonetable
