// The zones of the library's table as the system's tz database supplies them: per table id, the
// standard name, the tz zone that stands for it and the places written after the offset in "Display".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zonetable::tzdb {

struct ZoneSource {
  const char16_t* standard_name;  // the table's standard name, the key of the zone
  const char* tz_name;            // canonical name of the zone as the tzdata package installs it
  const char16_t* places;         // "Eastern Time" in "(GMT -05:00) Eastern Time"
  // Ids 0-74: the offset, in minutes east, that the library's string table writes in the zone's display
  // text (the original's, kept even where the zone has moved since); 0 for the others, which have none.
  std::int16_t string_table_offset;
};

inline constexpr std::size_t kZoneCount = 90;

// The one catalogue of the table's zones; index = table id. Places of ids 0-74 are those of the
// display texts of the library's string table (string id = table id + 1), spelling included; ids
// 75-89 have no such text and name their principal places.
inline constexpr std::array<ZoneSource, kZoneCount> kZoneSources = {{
    {u"Dateline Standard Time", "Etc/GMT+12", u"International Date Line West", -720},
    {u"Samoa Standard Time", "Pacific/Pago_Pago", u"Midway Island, Samoa", -660},
    {u"Hawaiian Standard Time", "Pacific/Honolulu", u"Hawaii", -600},
    {u"Alaskan Standard Time", "America/Anchorage", u"Alaska", -540},
    {u"Pacific Standard Time", "America/Los_Angeles", u"Pacific Time (US & Canada); Tijuana", -480},
    {u"US Mountain Standard Time", "America/Phoenix", u"Arizona", -420},
    {u"Mexico Standard Time 2", "America/Mazatlan", u"Chihuahua, La Paz, Mazatlan", -420},
    {u"Mountain Standard Time", "America/Denver", u"Mountain Time (US & Canada)", -420},
    {u"Central America Standard Time", "America/Guatemala", u"Central America", -360},
    {u"Central Standard Time", "America/Chicago", u"Central Time (US & Canada)", -360},
    {u"Mexico Standard Time", "America/Mexico_City", u"Guadalajara, Mexico City, Monterrey", -360},
    {u"Canada Central Standard Time", "America/Regina", u"Saskatchewan", -360},
    {u"SA Pacific Standard Time", "America/Bogota", u"Bogota, Lima, Quito", -300},
    {u"Eastern Standard Time", "America/New_York", u"Eastern Time", -300},
    {u"US Eastern Standard Time", "America/Indiana/Indianapolis", u"Indiana (East)", -300},
    {u"Atlantic Standard Time", "America/Halifax", u"Atlantic Time (Canada)", -240},
    {u"SA Western Standard Time", "America/La_Paz", u"Caracas, La Paz", -240},
    {u"Pacific SA Standard Time", "America/Santiago", u"Santiago", -240},
    {u"Newfoundland Standard Time", "America/St_Johns", u"Newfoundland", -210},
    {u"E. South America Standard Time", "America/Sao_Paulo", u"Brasilia", -180},
    {u"SA Eastern Standard Time", "America/Cayenne", u"Buenos Aires, Georgetown", -180},
    {u"Greenland Standard Time", "America/Nuuk", u"Greenland", -180},
    {u"Mid-Atlantic Standard Time", "Etc/GMT+2", u"Mid-Atlantic", -120},
    {u"Azores Standard Time", "Atlantic/Azores", u"Azores", -60},
    {u"Cape Verde Standard Time", "Atlantic/Cape_Verde", u"Cape Verde Is.", -60},
    {u"Greenwich Standard Time", "Atlantic/Reykjavik", u"Casablanca, Monrovia", 0},
    {u"GMT Standard Time", "Europe/London", u"Greenwich Mean Time: Dublin, Edinburgh, Lisbon, London", 0},
    {u"W. Europe Standard Time", "Europe/Berlin", u"Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna", 60},
    {u"Central Europe Standard Time", "Europe/Budapest", u"Belgrade, Bratislava, Budapest, Ljubljana, Prague",
     60},
    {u"Romance Standard Time", "Europe/Paris", u"Brussels, Copenhagen, Madrid, Paris", 60},
    {u"Central European Standard Time", "Europe/Warsaw", u"Sarajevo, Skopje, Warsaw, Zagreb", 60},
    {u"W. Central Africa Standard Time", "Africa/Lagos", u"West Central Africa", 60},
    {u"GTB Standard Time", "Europe/Bucharest", u"Athens, Istanbul, Minsk", 120},
    {u"E. Europe Standard Time", "Europe/Chisinau", u"Bucharest", 120},
    {u"Egypt Standard Time", "Africa/Cairo", u"Cairo", 120},
    {u"South Africa Standard Time", "Africa/Johannesburg", u"Harare, Pretoria", 120},
    {u"FLE Standard Time", "Europe/Kyiv", u"Helsinki, Kyiv, Riga, Sofia, Tallin, Vilnius", 120},  // sic
    {u"Jerusalem Standard Time", "Asia/Jerusalem", u"Jerusalem", 120},
    {u"Arabic Standard Time", "Asia/Baghdad", u"Baghdad", 180},
    {u"Arab Standard Time", "Asia/Riyadh", u"Kuwait, Ridyah", 180},                               // sic
    {u"Russia TZ 2 Standard Time", "Europe/Moscow", u"Moscow, St. Petersburgh, Volgograd", 180},  // sic
    {u"E. Africa Standard Time", "Africa/Nairobi", u"Nairobi", 180},
    {u"Iran Standard Time", "Asia/Tehran", u"Tehran", 210},
    {u"Arabian Standard Time", "Asia/Dubai", u"Abu Dhabi, Muscat", 240},
    {u"Caucasus Standard Time", "Asia/Yerevan", u"Baku, Tbilisi, Yerevan", 240},
    {u"Afghanistan Standard Time", "Asia/Kabul", u"Kabul", 270},
    {u"Russia TZ 4 Standard Time", "Asia/Yekaterinburg", u"Ekaterinburg", 300},
    {u"West Asia Standard Time", "Asia/Tashkent", u"Islamabad, Karachi, Tashkent", 300},
    {u"India Standard Time", "Asia/Kolkata", u"Chennai, Kolkata, Mumbai, New Delhi", 330},
    {u"Nepal Standard Time", "Asia/Kathmandu", u"Kathmandu", 345},
    {u"Russia TZ 5 Standard Time", "Asia/Omsk", u"Almaty, Novosibirsk", 360},
    {u"Central Asia Standard Time", "Asia/Bishkek", u"Astana, Dakha", 360},  // sic
    {u"Sri Lanka Standard Time", "Asia/Colombo", u"Sri Jayawardenepura", 360},
    {u"Myanmar Standard Time", "Asia/Yangon", u"Rangoon", 390},
    {u"SE Asia Standard Time", "Asia/Bangkok", u"Bangkok, Hanoi, Jakarta", 420},
    {u"Russia TZ 6 Standard Time", "Asia/Krasnoyarsk", u"Krasnoyarsk", 420},
    {u"China Standard Time", "Asia/Shanghai", u"Beijing, Chongqing, Hong Kong, Urumqi", 480},
    {u"Russia TZ 7 Standard Time", "Asia/Irkutsk", u"Irkutsk, Ulaan Bataar", 480},  // sic
    {u"Malay Peninsula Standard Time", "Asia/Singapore", u"Kuala Lumpur, Singapore", 480},
    {u"W. Australia Standard Time", "Australia/Perth", u"Perth", 480},
    {u"Taipei Standard Time", "Asia/Taipei", u"Taipei", 480},
    {u"Tokyo Standard Time", "Asia/Tokyo", u"Osaka, Sapporo, Tokyo", 540},
    {u"Korea Standard Time", "Asia/Seoul", u"Seoul", 540},
    {u"Russia TZ 8 Standard Time", "Asia/Yakutsk", u"Yakutsk", 540},
    {u"Cen. Australia Standard Time", "Australia/Adelaide", u"Adelaide", 570},
    {u"AUS Central Standard Time", "Australia/Darwin", u"Darwin", 570},
    {u"E. Australia Standard Time", "Australia/Brisbane", u"Brisbane", 600},
    {u"AUS Eastern Standard Time", "Australia/Sydney", u"Canberra, Melbourne, Sydney", 600},
    {u"West Pacific Standard Time", "Pacific/Port_Moresby", u"Guam, Port Moresby", 600},
    {u"Tasmania Standard Time", "Australia/Hobart", u"Hobart", 600},
    {u"Russia TZ 9 Standard Time", "Asia/Vladivostok", u"Vladivostok", 600},
    {u"Central Pacific Standard Time", "Pacific/Guadalcanal", u"Magadan, Solomon Is., New Caledonia", 660},
    {u"New Zealand Standard Time", "Pacific/Auckland", u"Auckland, Wellington", 720},
    {u"Fiji Standard Time", "Pacific/Fiji", u"Fiji, Kamchatka, Marshall Is.", 720},
    {u"Tonga Standard Time", "Pacific/Tongatapu", u"Nuku'alofa", 780},
    {u"Jordan Standard Time", "Asia/Amman", u"Amman", 0},
    {u"Middle East Standard Time", "Asia/Beirut", u"Beirut", 0},
    {u"Namibia Standard Time", "Africa/Windhoek", u"Windhoek", 0},
    {u"Georgian Standard Time", "Asia/Tbilisi", u"Tbilisi", 0},
    {u"Azerbaijan Standard Time", "Asia/Baku", u"Baku", 0},
    {u"Montevideo Standard Time", "America/Montevideo", u"Montevideo", 0},
    {u"Central Brazilian Standard Time", "America/Cuiaba", u"Cuiaba", 0},
    {u"Central Standard Time (Mexico)", "America/Mexico_City", u"Guadalajara, Mexico City, Monterrey", 0},
    {u"Mountain Standard Time (Mexico)", "America/Mazatlan", u"La Paz, Mazatlan", 0},
    {u"Pacific Standard Time (Mexico)", "America/Tijuana", u"Baja California", 0},
    {u"Russia TZ 3 Standard Time", "Europe/Samara", u"Izhevsk, Samara", 0},
    {u"Russia TZ 10 Standard Time", "Asia/Srednekolymsk", u"Chokurdakh", 0},
    {u"Russia TZ 11 Standard Time", "Asia/Kamchatka", u"Anadyr, Petropavlovsk-Kamchatsky", 0},
    {u"Belarus Standard Time", "Europe/Minsk", u"Minsk", 0},
    {u"Russia TZ 1 Standard Time", "Europe/Kaliningrad", u"Kaliningrad", 0},
}};

// "(GMT -05:00) Eastern Time", "(GMT +05:45) Kathmandu", or "(GMT) Casablanca, Monrovia" for offset 0.
// The offset is in seconds east of GMT; seconds below a minute are dropped.
std::u16string display_text(std::int32_t utoff, const char16_t* places);

}  // namespace zonetable::tzdb
