#include "tzdb/zones.h"

namespace zonetable::tzdb {

std::u16string display_text(std::int32_t utoff, const char16_t* places) {
  std::u16string out = u"(GMT";
  const std::int64_t minutes = static_cast<std::int64_t>(utoff) / 60;
  if (minutes != 0) {
    const std::int64_t a = minutes < 0 ? -minutes : minutes;
    const std::int64_t h = a / 60, m = a % 60;
    out += minutes < 0 ? u" -" : u" +";
    out += static_cast<char16_t>(u'0' + h / 10 % 10);
    out += static_cast<char16_t>(u'0' + h % 10);
    out += u':';
    out += static_cast<char16_t>(u'0' + m / 10);
    out += static_cast<char16_t>(u'0' + m % 10);
  }
  out += u") ";
  out += places;
  return out;
}

}  // namespace zonetable::tzdb
