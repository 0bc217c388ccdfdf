// Every trace text of the library. They are part of its output: readers of trace files match them.
#pragma once

namespace zonetable {

// The level of every trace line (the module name, event number and text kind that go with it are the
// trace service's, in port/trace_service.h).
inline constexpr unsigned short kTraceLevel = 1;

// Where the table came from when a registry export was chosen: its path, the zones it supplied and the
// zones taken from the tz data in its place.
inline constexpr char kManagerSource[] =
    "TimeZoneManager: registryExport=%s, suppliedByExport=%d, suppliedByTzData=%d";
inline constexpr char kManagerSummary[] = "TimeZoneManager: timeZoneCount=%d, initializedFromRegistry=%d";
// The display name goes in as UTF-8 text.
inline constexpr char kManagerZone[] =
    "TimeZoneManager: id=%2d, offset=%6d, dstRule=[0x%08x, 0x%08x], name=%s";

inline constexpr char kRuleDecision[] =
    "DstAdjustRule::IsEffective: standardTime=%02d.%02d.%04d %02d:%02d, timeZoneId=%d, gmtOffset=%d, "
    "isDstEffective=%d";
inline constexpr char kRulePeriod[] =
    "DstAdjustRule::IsEffective: dstPeriod=[%02d.%02d.%04d %02d:%02d, %02d.%02d.%04d %02d:%02d]";

}  // namespace zonetable
