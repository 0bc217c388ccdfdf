#include "tools/call_table.h"

#include <cstring>

#include "notifyclient.h"

namespace notifyclient::tools {
namespace {

notifyclient_GUID c_guid(const GuidBytes& g) {
  notifyclient_GUID out;
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  std::memcpy(out.Data4, g.data4.data(), 8);
  return out;
}

std::string guid_text(const notifyclient_GUID& g) {
  GuidBytes b{g.Data1, g.Data2, g.Data3, {}};
  std::memcpy(b.data4.data(), g.Data4, 8);
  return format_guid(b);
}

template <class Int>
std::vector<int64_t> list(const Int* values, size_t n) {
  return std::vector<int64_t>(values, values + n);
}

std::string hex(const void* p, size_t n) {
  return format_hex(std::span(static_cast<const uint8_t*>(p), n));
}
std::string chars(const void* p, size_t n) {
  return format_chars(std::span(static_cast<const uint8_t*>(p), n));
}

int32_t i32(const Value& v) {
  return static_cast<int32_t>(v.integer);
}
int16_t i16(const Value& v) {
  return static_cast<int16_t>(v.integer);
}

template <class Record>
Record record(const Value& v) {
  Record r;
  static_assert(sizeof r == sizeof r.bytes);
  std::memcpy(r.bytes, v.bytes.data(), sizeof r.bytes);
  return r;
}

LockName lock_name(const Value& v) {
  LockName n;
  std::memcpy(n.chars, v.bytes.data(), sizeof n.chars);
  return n;
}

constexpr ArgForm kId{"id", ArgKind::kGuid};
constexpr ArgForm kValue{"value", ArgKind::kLong};
constexpr ArgForm kKind{"kind", ArgKind::kShort};

using In = const std::vector<Value>&;

// Calls whose only outputs are the result.
CallEntry plain(std::string name, std::string summary, std::vector<ArgForm> args,
                std::function<int32_t(In)> call) {
  return {std::move(name), std::move(summary), std::move(args), {}, [call = std::move(call)](In in) {
            return Outcome{call(in), {}};
          }};
}

std::vector<CallEntry> make_table() {
  std::vector<CallEntry> t;
  // Message notification, tagging and replication.
  t.push_back(plain("MsgNotify", "notifies the service of a message (a 1187-byte record)",
                    {kId, kValue, kKind, {"record", ArgKind::kRecord, sizeof(MessageRecord)}}, [](In in) {
                      MessageRecord r = record<MessageRecord>(in[3]);
                      return notifyclient_MsgNotify(c_guid(in[0].guid), i32(in[1]), i16(in[2]), &r);
                    }));
  t.push_back({"TestMWIUpdate",
               "asks for a test MWI update",
               {{"text", ArgKind::kChars, 31}, kValue, kKind},
               {"out"},
               [](In in) {
                 int32_t out = 0;
                 Outcome o{notifyclient_TestMWIUpdate(reinterpret_cast<const char*>(in[0].bytes.data()),
                                                      i32(in[1]), i16(in[2]), &out),
                           {}};
                 o.outputs = {{"out", out}};
                 return o;
               }});
  t.push_back(plain("MsgTagNotify", "a tag notification for a message",
                    {kId, {"tag", ArgKind::kText16}, kValue, {"flag", ArgKind::kByte}}, [](In in) {
                      return notifyclient_MsgTagNotify(c_guid(in[0].guid), in[1].units.c_str(), i32(in[2]),
                                                       static_cast<uint8_t>(in[3].integer));
                    }));
  t.push_back(plain("ReplicateMessage", "asks for a message's replication",
                    {kId, {"units", ArgKind::kUnits, 21}, kValue}, [](In in) {
                      return notifyclient_ReplicateMessage(c_guid(in[0].guid), in[1].units.c_str(),
                                                           i32(in[2]));
                    }));
  for (bool single : {true, false}) {
    t.push_back(plain(
        single ? "ReplicateSysTags" : "ComposeTagReplicationMessage",
        single ? "asks for the replication of system tags (one attempt, always 0)"
               : "asks for a tag replication message",
        {kId, {"first", ArgKind::kText16}, {"second", ArgKind::kText16}, {"third", ArgKind::kText16}, kValue},
        [single](In in) {
          auto f = single ? notifyclient_ReplicateSysTags : notifyclient_ComposeTagReplicationMessage;
          return f(c_guid(in[0].guid), in[1].units.c_str(), in[2].units.c_str(), in[3].units.c_str(),
                   i32(in[4]));
        }));
  }

  // Desktop clients, logins, locks and registrations.
  t.push_back(plain("RegisterDesktopClient", "registers a desktop client", {kId, kKind}, [](In in) {
    return notifyclient_RegisterDesktopClient(c_guid(in[0].guid), i16(in[1]));
  }));
  t.push_back(plain("UnregisterDesktopClient", "removes a desktop client", {kId},
                    [](In in) { return notifyclient_UnregisterDesktopClient(c_guid(in[0].guid)); }));
  using GuidQuery = int32_t (*)(notifyclient_GUID, int32_t*);
  auto guid_query = [&](std::string name, std::string summary, GuidQuery f) {
    t.push_back({std::move(name), std::move(summary), {kId}, {"out"}, [f](In in) {
                   int32_t out = 0;
                   int32_t r = f(c_guid(in[0].guid), &out);
                   return Outcome{r, {{"out", out}}};
                 }});
  };
  guid_query("QueryDesktopClient", "what the service holds for a desktop client",
             notifyclient_QueryDesktopClient);
  t.push_back(plain("RemoveAllDesktopClients", "removes every desktop client", {},
                    [](In) { return notifyclient_RemoveAllDesktopClients(); }));
  using Counters = int32_t (*)(int32_t*, int32_t*, int32_t*);
  auto counters = [&](std::string name, std::string summary, Counters f) {
    t.push_back({std::move(name), std::move(summary), {}, {"first", "second", "third"}, [f](In) {
                   int32_t a = 0, b = 0, c = 0;
                   int32_t r = f(&a, &b, &c);
                   return Outcome{r, {{"first", a}, {"second", b}, {"third", c}}};
                 }});
  };
  counters("DsktopCounter", "the service's three desktop-client counters", notifyclient_DsktopCounter);
  t.push_back({"GetDesktopClientCount", "the number of desktop clients", {}, {"count"}, [](In) {
                 int16_t count = 0;
                 int32_t r = notifyclient_GetDesktopClientCount(&count);
                 return Outcome{r, {{"count", count}}};
               }});
  t.push_back(plain("Login", "records a login (a 42-byte record)",
                    {kId, kKind, {"record", ArgKind::kRecord, sizeof(LoginRecord)}}, [](In in) {
                      return notifyclient_Login(c_guid(in[0].guid), i16(in[1]), record<LoginRecord>(in[2]));
                    }));
  t.push_back(plain("Logout", "records a logout", {kId},
                    [](In in) { return notifyclient_Logout(c_guid(in[0].guid)); }));
  guid_query("QueryLogin", "what the service holds for a login", notifyclient_QueryLogin);
  t.push_back({"RegisterInVF",
               "registers in VF (a 42-byte record)",
               {kId, kKind, {"record", ArgKind::kRecord, sizeof(LoginRecord)}},
               {"registration"},
               [](In in) {
                 notifyclient_GUID out{};
                 int32_t r = notifyclient_RegisterInVF(c_guid(in[0].guid), i16(in[1]),
                                                       record<LoginRecord>(in[2]), &out);
                 return Outcome{r, {{"registration", guid_text(out)}}};
               }});
  t.push_back(plain("UnRegisterInVF", "removes a VF registration", {kId},
                    [](In in) { return notifyclient_UnRegisterInVF(c_guid(in[0].guid)); }));
  guid_query("QueryCounterInVF", "a VF registration's counter", notifyclient_QueryCounterInVF);
  constexpr ArgForm kLockName{"name", ArgKind::kChars, sizeof(LockName)};
  t.push_back({"Lock",
               "takes a lock",
               {kValue, kLockName, {"info-value", ArgKind::kLong}, {"info-chars", ArgKind::kChars, 128}},
               {"info-value", "info-chars"},
               [](In in) {
                 LockInfo info;
                 info.value = i32(in[2]);
                 std::memcpy(info.chars, in[3].bytes.data(), sizeof info.chars);
                 int32_t r = notifyclient_Lock(i32(in[0]), lock_name(in[1]), &info);
                 return Outcome{
                     r, {{"info-value", info.value}, {"info-chars", chars(info.chars, sizeof info.chars)}}};
               }});
  t.push_back(plain("UnLock", "releases a lock", {kValue, kLockName},
                    [](In in) { return notifyclient_UnLock(i32(in[0]), lock_name(in[1])); }));
  t.push_back({"QueryLock",
               "what the service holds about a lock",
               {kValue, kLockName},
               {"info-value", "info-chars", "out"},
               [](In in) {
                 LockInfo info{};
                 int32_t out = 0;
                 int32_t r = notifyclient_QueryLock(i32(in[0]), lock_name(in[1]), &info, &out);
                 return Outcome{r,
                                {{"info-value", info.value},
                                 {"info-chars", chars(info.chars, sizeof info.chars)},
                                 {"out", out}}};
               }});
  t.push_back(plain("RemoveAllLocks", "releases every lock of a value", {kValue},
                    [](In in) { return notifyclient_RemoveAllLocks(i32(in[0])); }));
  counters("LockCounter", "the service's three lock counters", notifyclient_LockCounter);
  t.push_back({"RegisterRNA",
               "registers RNA",
               {},
               {"id", "first", "chars21", "chars8", "a", "b", "c", "second", "last"},
               [](In) {
                 char id[NOTIFYCLIENT_RNA_ID_SIZE] = "";
                 int32_t first = 0, second = 0;
                 unsigned char c21[21] = {}, c8[8] = {};
                 int16_t a = 0, b = 0, c = 0, last = 0;
                 int32_t r = notifyclient_RegisterRNA(id, &first, c21, c8, &a, &b, &c, &second, &last);
                 return Outcome{r,
                                {{"id", std::string(id)},
                                 {"first", first},
                                 {"chars21", hex(c21, 21)},
                                 {"chars8", hex(c8, 8)},
                                 {"a", a},
                                 {"b", b},
                                 {"c", c},
                                 {"second", second},
                                 {"last", last}}};
               }});
  t.push_back(plain("DeRegisterRNA", "removes an RNA registration",
                    {{"id", ArgKind::kRnaId},
                     {"chars21", ArgKind::kRecord, 21},
                     {"first", ArgKind::kLong},
                     {"second", ArgKind::kLong}},
                    [](In in) {
                      return notifyclient_DeRegisterRNA(in[0].text.c_str(), in[1].bytes.data(), i32(in[2]),
                                                        i32(in[3]));
                    }));

  // Audits, configuration, control, profile changes and fax status.
  t.push_back(plain("MWIAuditStart", "starts the MWI audit",
                    {{"first", ArgKind::kLong}, {"second", ArgKind::kLong}},
                    [](In in) { return notifyclient_MWIAuditStart(i32(in[0]), i32(in[1])); }));
  using NoArgs = int32_t (*)(void);
  auto no_args = [&](std::string name, std::string summary, NoArgs f) {
    t.push_back(plain(std::move(name), std::move(summary), {}, [f](In) { return f(); }));
  };
  no_args("MWIAuditStop", "stops the MWI audit", notifyclient_MWIAuditStop);
  t.push_back({"MWIAuditQuery", "the MWI audit's status", {}, {"status"}, [](In) {
                 AuditStatus s{};
                 int32_t r = notifyclient_MWIAuditQuery(&s);
                 return Outcome{r, {{"status", list(s.words, 4)}}};
               }});
  no_args("GDAuditStart", "starts the GD audit", notifyclient_GDAuditStart);
  no_args("GDAuditStop", "stops the GD audit", notifyclient_GDAuditStop);
  t.push_back({"GDAuditQuery", "the GD audit's status", {}, {"status"}, [](In) {
                 GDAuditStatus s{};
                 int32_t r = notifyclient_GDAuditQuery(&s);
                 return Outcome{r, {{"status", list(s.words, 7)}}};
               }});
  no_args("RUAuditStart", "starts the RU audit", notifyclient_RUAuditStart);
  no_args("RUAuditStop", "stops the RU audit", notifyclient_RUAuditStop);
  t.push_back({"RUAuditQuery", "the RU audit's status", {}, {"status"}, [](In) {
                 AuditStatus s{};
                 int32_t r = notifyclient_RUAuditQuery(&s);
                 return Outcome{r, {{"status", list(s.words, 4)}}};
               }});
  constexpr ArgForm kConfig{"config", ArgKind::kRecord, sizeof(ConfigRecord)};
  auto config_of = [](const Value& v) {
    ConfigRecord c;
    std::memcpy(c.words, v.bytes.data(), sizeof c.words);
    return c;
  };
  t.push_back({"GetConfig",
               "sends a configuration record and prints the service's",
               {kConfig},
               {"config"},
               [config_of](In in) {
                 ConfigRecord c = config_of(in[0]);
                 int32_t r = notifyclient_GetConfig(&c);
                 return Outcome{r, {{"config", list(c.words, 13)}}};
               }});
  t.push_back(plain("ModConfig", "sends a new configuration record", {kConfig}, [config_of](In in) {
    ConfigRecord c = config_of(in[0]);
    return notifyclient_ModConfig(&c);
  }));
  t.push_back(
      plain("Control", "a control request of four integers",
            {{"first", ArgKind::kLong},
             {"second", ArgKind::kLong},
             {"third", ArgKind::kLong},
             {"fourth", ArgKind::kLong}},
            [](In in) { return notifyclient_Control(i32(in[0]), i32(in[1]), i32(in[2]), i32(in[3])); }));
  t.push_back(plain(
      "UserProfileChg", "a user profile changed", {kId, kValue, {"text", ArgKind::kText8}},
      [](In in) { return notifyclient_UserProfileChg(c_guid(in[0].guid), i32(in[1]), in[2].text.c_str()); }));
  t.push_back(plain("COSProfileChg", "a COS profile changed", {kValue},
                    [](In in) { return notifyclient_COSProfileChg(i32(in[0])); }));
  no_args("AlarmProfileChg", "an alarm profile changed", notifyclient_AlarmProfileChg);
  t.push_back(plain("VFProfileChg", "a VF profile changed",
                    {kValue, {"first", ArgKind::kText8}, {"second", ArgKind::kText8}}, [](In in) {
                      return notifyclient_VFProfileChg(i32(in[0]), in[1].text.c_str(), in[2].text.c_str());
                    }));
  t.push_back(plain("FaxPrintStatus", "a fax print status (100 16-bit values as a 200-byte record)",
                    {kId,
                     {"status", ArgKind::kRecord, 200},
                     {"a", ArgKind::kShort},
                     {"b", ArgKind::kShort},
                     {"c", ArgKind::kLong},
                     {"d", ArgKind::kLong}},
                    [](In in) {
                      int16_t status[100];
                      std::memcpy(status, in[1].bytes.data(), sizeof status);
                      return notifyclient_FaxPrintStatus(c_guid(in[0].guid), status, i16(in[2]), i16(in[3]),
                                                         i32(in[4]), i32(in[5]));
                    }));
  return t;
}

}  // namespace

Value parse_value(const ArgForm& form, std::string_view text) {
  Value v;
  switch (form.kind) {
    case ArgKind::kGuid:
      v.guid = parse_guid(text);
      break;
    case ArgKind::kLong:
      v.integer = parse_integer(text, INT32_MIN, INT32_MAX);
      break;
    case ArgKind::kShort:
      v.integer = parse_integer(text, INT16_MIN, INT16_MAX);
      break;
    case ArgKind::kByte:
      v.integer = parse_integer(text, 0, UINT8_MAX);
      break;
    case ArgKind::kText16:
      v.units = utf8_to_utf16(text);
      break;
    case ArgKind::kText8:
    case ArgKind::kRnaId:
      v.text = std::string(text);
      break;
    case ArgKind::kChars:
      v.bytes = parse_fixed_chars(text, form.size);
      break;
    case ArgKind::kUnits:
      v.units = parse_fixed_units(text, form.size);
      break;
    case ArgKind::kRecord:
      v.bytes = parse_record(text, form.size);
      break;
  }
  return v;
}

std::string describe(const ArgForm& form) {
  switch (form.kind) {
    case ArgKind::kGuid:
      return "GUID text";
    case ArgKind::kLong:
      return "32-bit integer";
    case ArgKind::kShort:
      return "16-bit integer";
    case ArgKind::kByte:
      return "integer 0 to 255";
    case ArgKind::kText16:
    case ArgKind::kText8:
      return "text";
    case ArgKind::kRnaId:
      return "RNA registration GUID text";
    case ArgKind::kChars:
      return "text of at most " + std::to_string(form.size) + " bytes";
    case ArgKind::kUnits:
      return "text of at most " + std::to_string(form.size) + " UTF-16 units";
    case ArgKind::kRecord:
      return std::to_string(form.size) + "-byte record: hex digits or @file";
  }
  return {};
}

const std::vector<CallEntry>& call_table() {
  static const std::vector<CallEntry> table = make_table();
  return table;
}

}  // namespace notifyclient::tools
