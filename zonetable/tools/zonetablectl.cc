// zonetablectl: what the time-zone table holds, for administrators. It builds the table the way the
// library does at load, from the same database source, and answers with the library's own code.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/machine_zone.h"
#include "src/calendar.h"
#include "src/conversions.h"
#include "src/id_table.h"
#include "src/machine_zone.h"
#include "src/printable.h"
#include "src/time_zone_manager.h"
#include "src/utf16.h"
#include "tools/transition_text.h"
#include "tzdb/default_source.h"
#include "tzdb/zones.h"

namespace {

using json = nlohmann::ordered_json;
using zonetable::TimeZoneManager;
using zonetable::TimeZoneRecord;

// The tool's own texts.
constexpr char kNoMachineZone[] =
    "the machine names no zone (/etc/localtime neither links into a zoneinfo folder nor is a copy of a "
    "recognised zone's file, and /etc/timezone names none or another zone)";
constexpr char kNotInTable[] = "the machine's zone %s stands for no zone of the table";
constexpr char kNoSuchName[] = "no zone of the table is named %s";
constexpr char kNotAZoneId[] = "%s is not a zone id (a whole number from 0 to 89)";
constexpr char kNoSuchZoneId[] = "%s is outside the table's ids 0 to 89";
constexpr char kBadTime[] = "TIME: %s is neither seconds nor YYYY-MM-DDTHH:MM[:SS] in 32 bits";
constexpr char kNoCommand[] = "a command is required (list, convert or machine); see --help";
constexpr char kUnknownCommand[] = "unknown command %s (list, convert or machine); see --help";
constexpr char kCannotWrite[] = "cannot write the output: %s";
constexpr char kUnsupplied[] =
    "warning: %s zones of the table were supplied by no source and read as GMT with no daylight saving";

// One of the texts above with its %s filled in.
std::string with_name(const char* text, const std::string& name) {
  const std::string_view t(text);
  const auto at = t.find("%s");
  return std::string(t.substr(0, at)).append(name).append(t.substr(at + 2));
}

constexpr int kExitFound = 0;
constexpr int kExitNone = 1;
constexpr int kExitUsage = 2;
constexpr int kExitIncomplete = 3;
constexpr int kExitOutput = 4;

#ifndef ZONETABLE_VERSION
#error "ZONETABLE_VERSION: the project's version, set by the build"
#endif

// A command-line error, in the one form every error of the tool takes.
int usage_error(const std::string& what) {
  std::cerr << "zonetablectl: " << zonetable::printable(what) << '\n';
  return kExitUsage;
}

// The command word: the first argument that is no option (the tool's only options are flags).
const char* command_word(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') return argv[i];
  return nullptr;
}

bool is_command(CLI::App& app, const char* word) {
  try {
    return app.get_subcommand_ptr(word) != nullptr;
  } catch (const CLI::OptionNotFound&) {
    return false;
  }
}

// Output that did not reach its file is a failure of the command, whatever it found.
int finish(int status) {
  // The stream writes through stdio; flushing both makes the last write happen here, with its errno.
  errno = 0;
  std::cout.flush();
  std::fflush(stdout);
  if (std::cout && !std::ferror(stdout)) return status;
  std::cerr << "zonetablectl: " << with_name(kCannotWrite, errno != 0 ? std::strerror(errno) : "write error")
            << '\n';
  return kExitOutput;
}

// What supplied one zone: the export file, the zone's tz zone, or nothing.
std::string supplier(const TimeZoneManager& table, std::int32_t id) {
  switch (table.origin(id)) {
    case zonetable::tzdb::ZoneOrigin::kRegistryExport:
      return "registry export " + table.registry_file().value_or("");
    case zonetable::tzdb::ZoneOrigin::kTzData:
      return std::string("tz data ") + zonetable::tzdb::kZoneSources[static_cast<std::size_t>(id)].tz_name;
    case zonetable::tzdb::ZoneOrigin::kNone:
      break;
  }
  return "none";
}

// Zones that no source supplied hold GMT and no name; callers would convert with them silently.
// Warns on stderr and gives the exit status for a table with such zones, else `status`.
int warn_if_incomplete(const TimeZoneManager& table, int status) {
  std::int32_t missing = 0;
  for (std::int32_t id = 0; id < table.count(); ++id)
    if (table.origin(id) == zonetable::tzdb::ZoneOrigin::kNone) ++missing;
  if (missing == 0) return status;
  std::cerr << "zonetablectl: " << with_name(kUnsupplied, std::to_string(missing)) << '\n';
  return kExitIncomplete;
}

std::string utf8(const char16_t* field) {
  return zonetable::to_utf8(zonetable::field_text(std::span<const char16_t>(field, ZONETABLE_NAME_LENGTH)));
}

// "+05:30", "-05:00", "+00:00"; seconds below a minute are dropped.
std::string offset_text(std::int32_t seconds) {
  const std::int64_t s = seconds;
  const std::int64_t magnitude = (s < 0 ? -s : s) / 60;
  char text[32];
  std::snprintf(text, sizeof text, "%c%02lld:%02lld", s < 0 ? '-' : '+',
                static_cast<long long>(magnitude / 60), static_cast<long long>(magnitude % 60));
  return text;
}

std::string word_hex(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", word);
  return text;
}

// A zone's rule as text: its two words, or "none" when they are equal (no daylight saving).
std::string rule_text(std::uint32_t word, const zonetable::DstAdjustRule& rule) {
  return rule.has_daylight_saving() ? zonetable::transition_text(word) : "none";
}

// The display order first, then the zones the database did not supply, by id.
std::vector<std::pair<const TimeZoneRecord*, bool>> zones_in_display_order(const TimeZoneManager& table) {
  std::vector<std::pair<const TimeZoneRecord*, bool>> zones;
  std::vector<bool> listed(static_cast<std::size_t>(table.count()), false);
  // Keys that repeat a zone's standard name put the zone into the display order once per key; it is
  // listed once, where it first stands.
  for (const TimeZoneRecord* zone : table.display_order()) {
    if (listed[static_cast<std::size_t>(zone->info.id)]) continue;
    zones.emplace_back(zone, true);
    listed[static_cast<std::size_t>(zone->info.id)] = true;
  }
  for (std::int32_t id = 0; id < table.count(); ++id)
    if (!listed[static_cast<std::size_t>(id)]) zones.emplace_back(&table.zone(id), false);
  return zones;
}

void print_json(const json& value) {
  std::cout << value.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
}

// Columns padded to their widest cell; numbers right-aligned. Cells are made printable first, so that
// names from files neither reach the terminal as control sequences nor break the columns.
void print_table(std::vector<std::vector<std::string>> rows, const std::vector<bool>& right) {
  for (auto& row : rows)
    for (auto& cell : row)
      cell = zonetable::printable(cell);
  std::vector<std::size_t> width(right.size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c)
      width[c] = std::max(width[c], row[c].size());
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string pad(width[c] - row[c].size(), ' ');
      const bool last = c + 1 == row.size();
      line += right[c] ? pad + row[c] : (last ? row[c] : row[c] + pad);
      if (!last) line += "  ";
    }
    std::cout << line << '\n';
  }
}

int list_zones(bool as_json) {
  const TimeZoneManager& table = TimeZoneManager::instance();
  const auto zones = zones_in_display_order(table);
  if (as_json) {
    json list = json::array();
    for (const auto& [zone, supplied] : zones) {
      const TimeZoneInfo& info = zone->info;
      const zonetable::DstAdjustRule& rule = zone->dst_rule;
      list.push_back({{"id", info.id},
                      {"gmt_offset", info.gmtOffset},
                      {"dst_bias", info.dstBias},
                      {"dst_start", {{"word", rule.dst_start}, {"text", rule_text(rule.dst_start, rule)}}},
                      {"dst_end", {{"word", rule.dst_end}, {"text", rule_text(rule.dst_end, rule)}}},
                      {"standard_name", utf8(info.standardName)},
                      {"display_name", utf8(info.displayName)},
                      {"source", supplier(table, info.id)}});
    }
    const std::string tzdata = zonetable::tzdb::zoneinfo_folder();
    json origin =
        table.registry_file()
            ? json{{"kind", "registry export"}, {"path", *table.registry_file()}, {"tz_data", tzdata}}
            : json{{"kind", "tz data"}, {"path", tzdata}};
    print_json({{"source", origin}, {"zones", list}});
    return warn_if_incomplete(table, kExitFound);
  }
  std::vector<std::vector<std::string>> rows = {
      {"ID", "OFFSET", "BIAS", "START", "END", "WORDS", "STANDARD", "DISPLAY", "SOURCE"}};
  for (const auto& [zone, supplied] : zones) {
    const TimeZoneInfo& info = zone->info;
    const zonetable::DstAdjustRule& rule = zone->dst_rule;
    rows.push_back({std::to_string(info.id), offset_text(info.gmtOffset), offset_text(info.dstBias),
                    rule_text(rule.dst_start, rule), rule_text(rule.dst_end, rule),
                    word_hex(rule.dst_start) + " " + word_hex(rule.dst_end), utf8(info.standardName),
                    utf8(info.displayName), supplier(table, info.id)});
  }
  print_table(rows, {true, false, false, false, false, false, false, false, false});
  return warn_if_incomplete(table, kExitFound);
}

// Seconds since 1970 (an optional sign and digits), or local ISO 8601 text YYYY-MM-DDTHH:MM[:SS]
// (a space may stand for the T). Nothing when the text is neither or the time does not fit 32 bits.
std::optional<std::int32_t> parse_time(const std::string& text) {
  auto fits = [](std::int64_t v) -> std::optional<std::int32_t> {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
      return std::nullopt;
    return static_cast<std::int32_t>(v);
  };
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  if (auto [p, ec] = std::from_chars(text.data(), end, value); ec == std::errc() && p == end)
    return fits(value);

  // Exactly "dddd-dd-ddTdd:dd" or "dddd-dd-ddTdd:dd:dd".
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  if (text.size() != 16 && text.size() != 19) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool ok = kShape[i] == 'd'   ? (c >= '0' && c <= '9')
                    : kShape[i] == 'T' ? (c == 'T' || c == ' ')
                                       : c == kShape[i];
    if (!ok) return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t digits) {
    int v = 0;
    for (std::size_t i = at; i < at + digits; ++i)
      v = v * 10 + (text[i] - '0');
    return v;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2),
            minute = number(14, 2), second = text.size() == 19 ? number(17, 2) : 0;
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::int64_t days = zonetable::days_from_civil(year, month, day);
  if (zonetable::civil_from_seconds(days * zonetable::kSecondsPerDay).day != day)
    return std::nullopt;  // 31 April
  return fits(days * zonetable::kSecondsPerDay + hour * 3600 + minute * 60 + second);
}

std::string iso_text(std::int32_t seconds) {
  const zonetable::CivilTime t = zonetable::civil_from_seconds(seconds);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d", static_cast<long long>(t.year), t.month,
                t.day, t.hour, t.minute, t.second);
  return text;
}

struct Side {
  std::optional<std::int32_t> id;  // unset: GMT
  std::int32_t time;
  bool dst;
};

json side_json(const TimeZoneManager& table, const Side& side) {
  json j;
  j["id"] = side.id ? json(*side.id) : json(nullptr);
  j["standard_name"] = side.id ? utf8(table.zone(*side.id).info.standardName) : "GMT";
  j["time"] = iso_text(side.time);
  j["seconds"] = side.time;
  j["dst"] = side.dst;
  return j;
}

int convert(std::int32_t from, std::int32_t local, std::optional<std::int32_t> to, bool as_json) {
  const TimeZoneManager& table = TimeZoneManager::instance();
  // The same decisions the conversions make: the source zone's rule on the local time read as an
  // instant, the target zone's rule on the GMT time.
  const std::int32_t gmt = zonetable::to_gmt(table, from, local);
  const Side source{from, local, table.is_dst_effective(from, local) != 0};
  Side target{std::nullopt, gmt, false};
  if (to)
    target = Side{*to, zonetable::from_gmt_to_tz(table, *to, gmt), table.is_dst_effective(*to, gmt) != 0};
  if (as_json) {
    print_json({{"from", side_json(table, source)}, {"to", side_json(table, target)}});
    return kExitFound;
  }
  auto row = [&](const char* label, const Side& side) {
    const std::string zone =
        side.id ? std::to_string(*side.id) + " " + utf8(table.zone(*side.id).info.standardName) : "GMT";
    return std::vector<std::string>{label, zone, iso_text(side.time), std::to_string(side.time),
                                    side.id ? (side.dst ? "daylight saving" : "standard time") : "-"};
  };
  print_table({row("from", source), row("to", target)}, {false, false, false, true, false});
  return kExitFound;
}

int machine(bool as_json) {
  // The steps of zonetable_PCTZId, each of which can be where the search ends.
  zonetable::port::reset_process_zone();
  const auto tz_name = zonetable::port::machine_zone_name("/etc/localtime", "/etc/timezone",
                                                          zonetable::tzdb::zoneinfo_folder(),
                                                          zonetable::recognised_tz_zones());
  std::optional<std::int32_t> id;
  std::string reason;
  std::string standard_name;
  if (!tz_name) {
    reason = kNoMachineZone;
  } else if (standard_name = std::string(zonetable::standard_name_for_tz_zone(*tz_name));
             standard_name.empty()) {
    reason = with_name(kNotInTable, *tz_name);
  } else if (id = zonetable::zone_with_standard_name(TimeZoneManager::instance(), standard_name); !id) {
    reason = with_name(kNoSuchName, standard_name);
  }
  if (as_json) {
    json j;
    j["id"] = id ? json(*id) : json(nullptr);
    j["tz_zone"] = tz_name ? json(*tz_name) : json(nullptr);
    j["standard_name"] = standard_name.empty() ? json(nullptr) : json(standard_name);
    if (!id) j["reason"] = reason;
    print_json(j);
  } else if (id) {
    std::cout << *id << ' ' << standard_name << " (" << zonetable::printable(*tz_name) << ")\n";
  } else {
    std::cerr << "zonetablectl: " << zonetable::printable(reason) << '\n';
  }
  return warn_if_incomplete(TimeZoneManager::instance(), id ? kExitFound : kExitNone);
}

}  // namespace

int main(int argc, char** argv) {
  // All output is written at the end (see finish), so that a failed write is seen with its reason.
  // (glibc takes the size only with a buffer given.)
  static char output_buffer[1 << 20];
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  CLI::App app{"Shows the time-zone table of zonetable and converts times with it.", "zonetablectl"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("zonetablectl ") + ZONETABLE_VERSION,
                       "Print the program's version and exit");
  app.fallthrough();  // --json may also follow the command
  bool as_json = false;
  app.add_flag("--json", as_json, "Write JSON instead of aligned text");

  app.add_subcommand("list", "The zones from west to east, with their rules and where they came from");

  // Says what is wrong with a zone id, in the tool's words (the parser prefixes the option's name).
  const CLI::Validator zone_id(
      [](std::string& text) -> std::string {
        std::int32_t id = 0;
        const char* end = text.data() + text.size();
        if (auto [p, ec] = std::from_chars(text.data(), end, id); ec != std::errc() || p != end)
          return with_name(kNotAZoneId, text);
        if (id < 0 || id >= zonetable::kZoneCount) return with_name(kNoSuchZoneId, text);
        return {};
      },
      "0-89");
  std::int32_t from = 0;
  std::string time_text;
  std::optional<std::int32_t> to;
  auto* convert_command = app.add_subcommand("convert", "A local time of zone ID to GMT or to zone ID2");
  convert_command->add_option("ID", from, "Zone id of the local time")->required()->check(zone_id);
  convert_command->add_option("TIME", time_text, "Seconds since 1970, or YYYY-MM-DDTHH:MM[:SS]")->required();
  convert_command->add_option("ID2", to, "Zone id to convert to (default: GMT)")->check(zone_id);

  auto* machine_command = app.add_subcommand("machine", "The table's zone for this machine's setting");

  if (const char* word = command_word(argc, argv); word != nullptr && !is_command(app, word)) {
    return usage_error(with_name(kUnknownCommand, word));
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return finish(app.exit(e));
  } catch (const CLI::CallForVersion&) {
    std::cout << "zonetablectl " << ZONETABLE_VERSION << '\n';
    return finish(kExitFound);
  } catch (const CLI::ParseError& e) {
    if (app.get_subcommands().empty()) return usage_error(kNoCommand);
    return usage_error(e.what());
  }
  if (*convert_command) {
    const auto local = parse_time(time_text);
    if (!local) return usage_error(with_name(kBadTime, time_text));
    return finish(convert(from, *local, to, as_json));
  }
  if (*machine_command) return finish(machine(as_json));
  return finish(list_zones(as_json));
}
