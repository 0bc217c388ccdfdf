// zonetablectl against the answers of the built library, and against a small registry export whose
// contents are known.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_folder.h"
#include "src/utf16.h"
#include "zonetable.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

using ToolRun = voicemsg::test::RunResult;

// Runs the program `all[0]` with arguments `all[1...]`; `registry` set puts ZONETABLE_REGISTRY_FILE
// into its environment, else the variable is taken out; TZDIR is taken out unless `extra` (NAME=value
// entries added to the environment) sets it. Killed with its process group after 30 s.
ToolRun run_program(const std::vector<std::string>& all, const std::string& registry,
                    const std::vector<std::string>& extra = {}) {
  voicemsg::test::RunOptions options;
  options.unset_env = {"ZONETABLE_REGISTRY_FILE", "TZDIR"};
  if (!registry.empty()) options.set_env.push_back("ZONETABLE_REGISTRY_FILE=" + registry);
  options.set_env.insert(options.set_env.end(), extra.begin(), extra.end());
  options.deadline = 30s;
  ToolRun run = voicemsg::test::run(all, options);
  if (!run.started) ADD_FAILURE() << run.failure;
  return run;
}

ToolRun run_tool(const std::vector<std::string>& args, const std::string& registry = "",
                 const std::vector<std::string>& extra = {}) {
  std::vector<std::string> all{ZONETABLECTL};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(all, registry, extra);
}

// Runs zonetablectl with `args` in a mount namespace of its own, where /etc is an overlay whose
// localtime links to `target` and which has no timezone file. Status 77: no namespace to be had.
ToolRun run_with_machine_zone(const std::string& target, const std::vector<std::string>& args) {
  static const char kScript[] = R"(d=$(mktemp -d) || exit 77
mkdir "$d/u" "$d/w"
if ! mount -t overlay overlay -o lowerdir=/etc,upperdir="$d/u",workdir="$d/w" /etc 2>/dev/null; then
  rm -rf "$d"; exit 77
fi
ln -sfn "$1" /etc/localtime && rm -f /etc/timezone || { umount /etc; rm -rf "$d"; exit 77; }
shift
"$@"
rc=$?
umount /etc
rm -rf "$d"
exit $rc)";
  std::vector<std::string> all{"unshare", "-m", "--propagation", "private",   "sh", "-c",
                               kScript,   "sh", target,          ZONETABLECTL};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(all, "");
}

json parse(const ToolRun& run) {
  try {
    return json::parse(run.out);
  } catch (const json::exception& e) {
    ADD_FAILURE() << "not JSON (" << e.what() << "): " << run.out << run.err;
    return json();
  }
}

std::string utf8(const char16_t* field) {
  return zonetable::to_utf8(zonetable::field_text(std::span<const char16_t>(field, ZONETABLE_NAME_LENGTH)));
}

json listing(const std::string& registry = "") {
  const ToolRun run = run_tool({"--json", "list"}, registry);
  EXPECT_EQ(run.status, 0) << run.err;
  return parse(run);
}

const json* zone_with_id(const json& list, int id) {
  for (const auto& zone : list["zones"])
    if (zone["id"] == id) return &zone;
  return nullptr;
}

TEST(ZonetablectlList, ListsAllZonesInTheLibrarysDisplayOrder) {
  const json list = listing();
  const json& zones = list["zones"];
  ASSERT_EQ(zones.size(), 90u);
  std::set<int> ids;
  for (const auto& zone : zones)
    ids.insert(zone["id"].get<int>());
  EXPECT_EQ(ids.size(), 90u);

  // Supplied zones come first, in the library's display order, with its fields.
  std::size_t supplied = 0;
  while (supplied < zones.size() && zones[supplied]["source"] != "none")
    ++supplied;
  ASSERT_GT(supplied, 0u);
  for (std::size_t p = 0; p < zones.size(); ++p) {
    const json& zone = zones[p];
    if (p >= supplied) {
      EXPECT_EQ(zone["source"], "none") << p;
      EXPECT_EQ(zone["display_name"], "") << p;
      continue;
    }
    const TimeZoneInfo* info = zonetable_GetTimeZoneInfoByShowOrder(static_cast<int32_t>(p));
    EXPECT_EQ(zone["id"], info->id) << p;
    EXPECT_EQ(zone["gmt_offset"], info->gmtOffset) << p;
    EXPECT_EQ(zone["dst_bias"], info->dstBias) << p;
    EXPECT_EQ(zone["standard_name"], utf8(info->standardName)) << p;
    EXPECT_EQ(zone["display_name"], utf8(info->displayName)) << p;
  }
  // Past the zones it was supplied, the library answers zone 26 again and again: the first repeated
  // id marks how many it has, which the tool must have listed as supplied.
  std::set<int> seen;
  std::size_t library_supplied = 0;
  while (library_supplied < 90 &&
         seen.insert(zonetable_GetTimeZoneInfoByShowOrder(static_cast<int32_t>(library_supplied))->id).second)
    ++library_supplied;
  EXPECT_EQ(supplied, library_supplied);
  for (std::size_t p = 1; p < supplied; ++p)
    EXPECT_LE(zones[p - 1]["gmt_offset"], zones[p]["gmt_offset"]) << p;
}

TEST(ZonetablectlList, DecodesTheRulesOfTheSystemZones) {
  const json list = listing();
  if (list["source"]["kind"] != "tz data") GTEST_SKIP() << "the table comes from " << list["source"].dump();
  struct Case {
    int id;
    const char* start;
    const char* end;
    const char* tz;
  };
  const Case cases[] = {
      {26, "last Sunday of March 01:00", "last Sunday of October 02:00", "Europe/London"},
      {13, "second Sunday of March 02:00", "first Sunday of November 02:00", "America/New_York"},
      {72, "last Sunday of September 02:00", "first Sunday of April 03:00", "Pacific/Auckland"},
      {48, "none", "none", "Asia/Kolkata"},
  };
  for (const Case& c : cases) {
    const json* zone = zone_with_id(list, c.id);
    ASSERT_NE(zone, nullptr) << c.id;
    EXPECT_EQ((*zone)["dst_start"]["text"], c.start) << c.id;
    EXPECT_EQ((*zone)["dst_end"]["text"], c.end) << c.id;
    EXPECT_EQ((*zone)["source"], std::string("tz data ") + c.tz) << c.id;
  }
}

TEST(ZonetablectlList, ShowsARegistryExportAsTheSourceAndItsWordsAsTheyAre) {
  const std::string file = ZONETABLE_TOOLS_REGISTRY;
  const json list = listing(file);
  EXPECT_EQ(list["source"]["kind"], "registry export");
  EXPECT_EQ(list["source"]["path"], file);
  struct Case {
    int id;
    int offset;
    const char* start;
    const char* end;
    const char* display;
  };
  const Case supplied[] = {
      {13, -18000, "second Sunday of March 02:00", "first Sunday of November 02:00",
       "(GMT -05:00) Eastern Time"},
      {26, 0, "last Sunday of March 01:00", "last Sunday of October 02:00", "(GMT) Dublin, Lisbon, London"},
      {48, 19800, "none", "none", "(GMT +05:30) Chennai, Kolkata"},
      // Month 13, weekday 7, week 6 and 25:61 are kept as the record has them.
      {74, 46800, "week 6 day 7 of month 13 25:61", "third Saturday of April 23:59",
       "(GMT +13:00) Nuku'alofa"},
  };
  const json& zones = list["zones"];
  ASSERT_EQ(zones.size(), 90u);
  for (const Case& c : supplied) {
    const json* zone = zone_with_id(list, c.id);
    ASSERT_NE(zone, nullptr) << c.id;
    EXPECT_EQ((*zone)["gmt_offset"], c.offset) << c.id;
    EXPECT_EQ((*zone)["dst_start"]["text"], c.start) << c.id;
    EXPECT_EQ((*zone)["dst_end"]["text"], c.end) << c.id;
    EXPECT_EQ((*zone)["display_name"], c.display) << c.id;
    EXPECT_EQ((*zone)["source"], "registry export " + file) << c.id;
  }
  // The zones the export does not supply come from the tz data, in the one display order.
  EXPECT_EQ((*zone_with_id(list, 0))["source"], "tz data Etc/GMT+12");
  EXPECT_EQ((*zone_with_id(list, 0))["gmt_offset"], -43200);
  EXPECT_EQ(zones[0]["id"], 0);
  for (std::size_t p = 1; p < zones.size(); ++p)
    EXPECT_LE(zones[p - 1]["gmt_offset"], zones[p]["gmt_offset"]) << p;
  const ToolRun text = run_tool({"list"}, file);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("week 6 day 7 of month 13 25:61"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("+05:30"), std::string::npos) << text.out;
}

// Keys that repeat a standard name (as many as an export may hold) each update the zone and each take
// a place in the library's display order; the tool still lists every zone once.
TEST(ZonetablectlList, ListsAZoneThatSeveralKeysSuppliedOnce) {
  const voicemsg::test::ScratchFolder scratch("zonetablectl-repeated");
  const std::string file = scratch.file("repeated.reg");
  {
    std::ofstream out(file, std::ios::binary);
    out << "Windows Registry Editor Version 5.00\r\n";
    const char kRoot[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\";
    for (int k = 0; k < 2000; ++k)
      out << "\r\n"
          << kRoot << "Key " << k << "]\r\n\"Std\"=\"Eastern Standard Time\"\r\n\"Display\"=\"key " << k
          << "\"\r\n";
    out << "\r\n" << kRoot << "India]\r\n\"Std\"=\"India Standard Time\"\r\n";
  }
  const json list = listing(file);
  const json& zones = list["zones"];
  ASSERT_EQ(zones.size(), 90u);
  std::set<int> ids;
  for (const auto& zone : zones)
    ids.insert(zone["id"].get<int>());
  EXPECT_EQ(ids.size(), 90u);
  // Both at offset 0 (no record): ordered by display name, the empty one of India first.
  std::size_t india = 0, eastern = 0;
  for (std::size_t p = 0; p < zones.size(); ++p) {
    if (zones[p]["id"] == 48) india = p;
    if (zones[p]["id"] == 13) eastern = p;
  }
  EXPECT_LT(india, eastern);
  EXPECT_EQ(zones[eastern]["gmt_offset"], 0);
  EXPECT_EQ(zones[eastern]["display_name"], "key 1999");
  EXPECT_EQ(zones[eastern]["source"], "registry export " + file);
  EXPECT_EQ((*zone_with_id(list, 4))["source"], "tz data America/Los_Angeles");
}

// A zone that neither the export nor the tz data supplies reads as GMT; the tool says so on stderr and
// exits 3, after its output.
TEST(ZonetablectlList, WarnsAndExitsThreeWhenZonesAreSuppliedByNoSource) {
  const voicemsg::test::ScratchFolder scratch("zonetablectl-tzdir");
  const std::string empty_tzdir = scratch.str();
  struct Case {
    const char* what;
    std::string registry;
    int missing;
  };
  const Case cases[] = {
      {"export of four zones", ZONETABLE_TOOLS_REGISTRY, 86},
      {"no export", "", 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* command : {"list", "machine"}) {
      for (bool as_json : {false, true}) {
        std::vector<std::string> args{command};
        if (as_json) args.insert(args.begin(), "--json");
        const ToolRun run = run_tool(args, c.registry, {"TZDIR=" + empty_tzdir});
        EXPECT_EQ(run.status, 3) << command << run.err;
        EXPECT_NE(run.err.find("zonetablectl: warning: " + std::to_string(c.missing) + " zones"),
                  std::string::npos)
            << run.err;
        if (std::string(command) == "list") {
          EXPECT_FALSE(run.out.empty());
        }
      }
    }
  }
  // With every zone supplied there is no warning.
  const ToolRun full = run_tool({"list"}, ZONETABLE_TOOLS_REGISTRY);
  EXPECT_EQ(full.status, 0);
  EXPECT_EQ(full.err, "");
}

// Names from the export reach the terminal without their control characters; JSON escapes them.
TEST(ZonetablectlList, PrintsNoControlCharacters) {
  const voicemsg::test::ScratchFolder scratch("zonetablectl-controls");
  const std::string file = scratch.file("controls.reg");
  std::ofstream(file, std::ios::binary)
      << "Windows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\Tonga]\r\n"
         "\"Std\"=\"Tonga Standard Time\"\r\n"
         "\"Display\"=\"\x1b]0;owned\x07\x1b[2JTonga\xc2\x9b\"\r\n";
  const ToolRun text = run_tool({"list"}, file);
  const json list = listing(file);
  EXPECT_EQ(text.status, 0) << text.err;
  for (const char c : text.out)
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
  EXPECT_EQ(text.out.find("\xc2\x9b"), std::string::npos);
  EXPECT_NE(text.out.find("?]0;owned??[2JTonga?"), std::string::npos) << text.out;
  EXPECT_EQ((*zone_with_id(list, 74))["display_name"], "\x1b]0;owned\x07\x1b[2JTonga\xc2\x9b");
}

TEST(ZonetablectlConvert, AgreesWithTheLibrary) {
  struct Case {
    int from;
    std::string time;
    int to;  // -1: GMT
  };
  const std::vector<Case> cases = {
      {13, "2026-07-01T12:00:00", -1}, {13, "2026-01-15T08:30", -1},
      {13, "2026-03-08T03:30:00", 27}, {26, "2026-03-29T01:30:00", -1},
      {26, "2026-10-25 01:30:00", 13}, {72, "2026-01-10T09:00:00", 26},
      {48, "2026-06-01T00:00:00", 72}, {27, "1782907200", 13},
      {9, "2037-07-04T18:00:00", 4},   {26, "-86400", -1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--json", "convert", std::to_string(c.from), c.time};
    if (c.to >= 0) args.push_back(std::to_string(c.to));
    const ToolRun run = run_tool(args);
    ASSERT_EQ(run.status, 0) << c.time << run.err;
    const json answer = parse(run);

    std::int32_t local;
    if (c.time.find('-', 1) != std::string::npos) {
      std::tm tm{};
      std::string spaced = c.time;
      spaced[10] = ' ';
      const char* format = c.time.size() == 16 ? "%Y-%m-%d %H:%M" : "%Y-%m-%d %H:%M:%S";
      ASSERT_NE(strptime(spaced.c_str(), format, &tm), nullptr) << c.time;
      local = static_cast<std::int32_t>(timegm(&tm));
    } else {
      local = std::stoi(c.time);
    }
    EXPECT_EQ(answer["from"]["seconds"], local) << c.time;
    const std::int32_t gmt = zonetable_ToGMT(c.from, local);
    const TimeZoneInfo* from = zonetable_GetTimeZoneInfoByShowOrder(0);
    for (int p = 0; p < zonetable_GetTimeZoneCount(); ++p)
      if (zonetable_GetTimeZoneInfoByShowOrder(p)->id == c.from)
        from = zonetable_GetTimeZoneInfoByShowOrder(p);
    ASSERT_EQ(from->id, c.from);
    // Daylight saving applied where the library moved the time by more than the standard offset.
    EXPECT_EQ(answer["from"]["dst"], local - gmt != from->gmtOffset) << c.time;
    if (c.to < 0) {
      EXPECT_EQ(answer["to"]["seconds"], gmt) << c.time;
      EXPECT_EQ(answer["to"]["id"], nullptr);
      EXPECT_EQ(answer["to"]["dst"], false);
      continue;
    }
    const std::int32_t there = zonetable_fromTZa_toTZb(c.from, c.to, local);
    EXPECT_EQ(answer["to"]["seconds"], there) << c.time;
    EXPECT_EQ(answer["to"]["id"], c.to);
    EXPECT_EQ(answer["to"]["seconds"], zonetable_fromGMTtoTZ(c.to, gmt));
    const TimeZoneInfo* to = nullptr;
    for (int p = 0; p < zonetable_GetTimeZoneCount(); ++p)
      if (zonetable_GetTimeZoneInfoByShowOrder(p)->id == c.to) to = zonetable_GetTimeZoneInfoByShowOrder(p);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(answer["to"]["dst"], there - gmt != to->gmtOffset) << c.time;
  }
}

TEST(ZonetablectlConvert, DaylightSavingIsShownOnEachSide) {
  // Midsummer in New York to London: both sides on summer time; midwinter: neither.
  const json summer = parse(run_tool({"--json", "convert", "13", "2026-07-01T12:00:00", "26"}));
  const json winter = parse(run_tool({"convert", "13", "2026-01-01T12:00:00", "26", "--json"}));
  const auto summer_local = summer["from"]["seconds"].get<int32_t>();
  if (summer_local - zonetable_ToGMT(13, summer_local) != -14400)
    GTEST_SKIP() << "zone 13 has no daylight saving in this table";
  EXPECT_EQ(summer["from"]["dst"], true);
  EXPECT_EQ(summer["to"]["dst"], true);
  EXPECT_EQ(summer["to"]["time"], "2026-07-01T17:00:00");
  EXPECT_EQ(winter["from"]["dst"], false);
  EXPECT_EQ(winter["to"]["dst"], false);
  EXPECT_EQ(winter["to"]["time"], "2026-01-01T17:00:00");
}

TEST(ZonetablectlMachine, FindsWhatPCTZIdFinds) {
  const ToolRun run = run_tool({"--json", "machine"});
  const json answer = parse(run);
  int32_t id = -1;
  const int32_t found = zonetable_PCTZId(&id);
  if (found) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(answer["id"], id);
  } else {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(answer["id"], nullptr);
    EXPECT_FALSE(answer["reason"].get<std::string>().empty());
  }
  const ToolRun text = run_tool({"machine"});
  EXPECT_EQ(text.status, run.status);
  EXPECT_EQ(found ? text.out.rfind(std::to_string(id) + " ", 0) : text.err.rfind("zonetablectl: ", 0), 0u)
      << text.out << text.err;
}

TEST(ZonetablectlMachine, FindsTheZoneOfTheMachinesSettingOrSaysWhyNot) {
  if (run_program({"unshare", "-m", "--propagation", "private", "true"}, "").status != 0)
    GTEST_SKIP() << "no mount namespace to be had here";
  struct Case {
    std::string target;
    int id;  // -1: none
    const char* reason;
    std::string tz_zone = "";  // empty: the target below zoneinfo/
  };
  const Case cases[] = {
      {"/usr/share/zoneinfo/America/New_York", 13, nullptr},
      {"/usr/share/zoneinfo/Europe/London", 26, nullptr},
      {"/usr/share/zoneinfo/Asia/Kolkata", 48, nullptr},
      {"/usr/share/zoneinfo/Europe/Oslo", 27, nullptr},
      {"/usr/share/zoneinfo/posix/Europe/Oslo", 27, nullptr},
      {"/usr/share/zoneinfo/US/Eastern", 13, nullptr, "America/New_York"},
      {"/usr/share/zoneinfo/Etc/UTC", -1, "Etc/UTC stands for no zone"},
      {"/nowhere/localtime", -1, "names no zone"},
  };
  for (const Case& c : cases) {
    const ToolRun run = run_with_machine_zone(c.target, {"--json", "machine"});
    if (run.status == 77) GTEST_SKIP() << "no overlay over /etc to be had here";
    const json answer = parse(run);
    if (c.id < 0) {
      EXPECT_EQ(run.status, 1) << c.target << run.err;
      EXPECT_EQ(answer["id"], nullptr) << c.target;
      EXPECT_NE(answer["reason"].get<std::string>().find(c.reason), std::string::npos) << answer.dump();
      continue;
    }
    EXPECT_EQ(run.status, 0) << c.target << run.err;
    EXPECT_EQ(answer["id"], c.id) << c.target;
    EXPECT_EQ(answer["tz_zone"],
              c.tz_zone.empty() ? c.target.substr(std::string("/usr/share/zoneinfo/").size()) : c.tz_zone);
    std::string library_name;
    for (int p = 0; p < zonetable_GetTimeZoneCount(); ++p)
      if (zonetable_GetTimeZoneInfoByShowOrder(p)->id == c.id)
        library_name = utf8(zonetable_GetTimeZoneInfoByShowOrder(p)->standardName);
    EXPECT_EQ(answer["standard_name"], library_name) << c.target;
  }
}

TEST(ZonetablectlUsage, UsageErrorsExitTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* says;  // what the one line after "zonetablectl: " must hold
  };
  const Case cases[] = {
      {{}, "a command is required"},
      {{"frobnicate"}, "unknown command frobnicate"},
      {{"--json", "frobnicate", "list"}, "unknown command frobnicate"},
      {{"--frobnicate", "list"}, "--frobnicate"},
      {{"list", "extra"}, "extra"},
      {{"convert"}, "ID"},
      {{"convert", "13"}, "TIME"},
      {{"convert", "90", "0"}, "ID: 90 is outside the table's ids 0 to 89"},
      {{"convert", "-1", "0"}, "ID: -1 is outside the table's ids 0 to 89"},
      {{"convert", "x", "0"}, "ID: x is not a zone id (a whole number from 0 to 89)"},
      {{"convert", "13.5", "0"}, "ID: 13.5 is not a zone id"},
      {{"convert", "13", "soon"}, "soon is neither seconds nor"},
      {{"convert", "13", "2026-02-30T00:00:00"}, "2026-02-30T00:00:00"},
      {{"convert", "13", "2026-07-01T24:00:00"}, "2026-07-01T24:00:00"},
      {{"convert", "13", "2026-07-01"}, "2026-07-01"},
      {{"convert", "13", "2026-07-01T1:00:00"}, "2026-07-01T1:00:00"},
      {{"convert", "13", "2026-+7-01T12:00"}, "2026-+7-01T12:00"},
      {{"convert", "13", "2026-07-01T12:00:5"}, "2026-07-01T12:00:5"},
      {{"convert", "13", "2026-07-01T12:00:00Z"}, "2026-07-01T12:00:00Z"},
      {{"convert", "13", "99999999999"}, "99999999999"},
      {{"convert", "13", "2040-07-04T18:00:00"}, "2040-07-04T18:00:00"},
      {{"convert", "13", "0", "90"}, "ID2: 90 is outside the table's ids 0 to 89"},
      {{"convert", "13", "0", "1", "2"}, "2"},
      {{"convert", "13", "\x1b[2J"}, "?[2J"},
  };
  for (const Case& c : cases) {
    const ToolRun run = run_tool(c.args);
    std::string line;
    for (const auto& arg : c.args)
      line += arg + " ";
    EXPECT_EQ(run.status, 2) << line << run.out << run.err;
    // One line, named by the program's name and not its path, saying what is wrong.
    EXPECT_EQ(run.err.rfind("zonetablectl: ", 0), 0u) << line << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << line << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << line << run.err;
    EXPECT_EQ(run.err.find('/'), std::string::npos) << line << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << line;
  }
  EXPECT_EQ(run_tool({"--help"}).status, 0);
}

TEST(ZonetablectlUsage, VersionIsTheProjectsVersion) {
  const ToolRun run = run_tool({"--version"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string("zonetablectl ") + ZONETABLE_PROJECT_VERSION + "\n");
}

// Output that cannot be written is a failure: exit 4 with a line on stderr, whatever the command.
TEST(ZonetablectlOutput, ExitsFourWhenTheOutputCannotBeWritten) {
  const std::vector<std::vector<std::string>> cases = {
      {"list"},      {"--json", "list"}, {"convert", "13", "0"}, {"--json", "convert", "13", "0", "48"},
      {"--version"},
  };
  for (const auto& args : cases) {
    std::string command = "exec \"$0\"";
    for (std::size_t i = 0; i < args.size(); ++i)
      command += " \"$" + std::to_string(i + 1) + "\"";
    command += " >/dev/full";
    std::vector<std::string> all{"sh", "-c", command, ZONETABLECTL};
    all.insert(all.end(), args.begin(), args.end());
    const ToolRun run = run_program(all, "");
    EXPECT_EQ(run.status, 4) << args[0] << run.err;
    EXPECT_NE(run.err.find("zonetablectl: cannot write the output"), std::string::npos) << run.err;
  }
}

}  // namespace
