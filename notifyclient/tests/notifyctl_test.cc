// notifyctl against the test service at the fixed local path: what each argument form puts on the
// wire, what the outputs look like as text and as JSON, and the exit statuses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.h"
#include "rpc/rpc.h"
#include "scratch_folder.h"
#include "src/procedures.h"
#include "tests/fixed_path_service.h"
#include "tests/wire_layouts.h"

namespace notifyclient::testing {
namespace {

using Ran = voicemsg::test::RunResult;

// Runs notifyctl with `args`, collecting both output streams (standard output goes to `stdout_path`
// instead when one is given). The limit is far beyond any call's two attempts of 5 s: a run still
// going then hangs, and is killed with its process group.
Ran notifyctl(const std::vector<std::string>& args, const char* stdout_path = nullptr) {
  std::vector<std::string> argv{NOTIFYCTL};
  argv.insert(argv.end(), args.begin(), args.end());
  voicemsg::test::RunOptions options;
  options.deadline = std::chrono::seconds(30);
  if (stdout_path) options.stdout_path = stdout_path;
  return voicemsg::test::run(argv, options);
}

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes)
    s += {digits[b >> 4], digits[b & 15]};
  return s;
}

constexpr char kIdText[] = "11223344-5566-7788-99aa-bbccddeef1f2";
const wire::GuidFields kId = {0x11223344, 0x5566, 0x7788, {0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xf1, 0xf2}};

// notifyctl calls the service at the library's fixed local path.
class NotifyctlTest : public FixedPathServiceTest {
 protected:
  std::vector<uint8_t> last_body(uint16_t opnum) {
    auto requests = service_->requests();
    if (requests.empty() || requests.back().opnum != opnum) return {};
    return requests.back().body;
  }
};

struct WireCase {
  std::vector<std::string> args;
  uint16_t opnum;
  std::vector<uint8_t> request;
};

TEST_F(NotifyctlTest, EachArgumentFormReachesTheWireAsItsLayoutSays) {
  std::array<uint8_t, 1187> message{};
  message[0] = 0xde, message[1] = 0xad;
  std::array<uint8_t, 42> login{};
  for (size_t i = 0; i < login.size(); ++i)
    login[i] = static_cast<uint8_t>(i * 5);
  const voicemsg::test::ScratchFolder scratch("notifyctl-test");
  const std::string record_file = scratch.file("record");
  {
    std::ofstream f(record_file, std::ios::binary);
    f.write(reinterpret_cast<const char*>(login.data()), login.size());
  }
  std::array<uint8_t, 31> mwi{};
  std::memcpy(mwi.data(), "mwi text", 8);
  std::array<uint16_t, 21> units{};
  units[0] = u'\u00e9', units[1] = u'z';
  std::array<uint8_t, 21> rna{};
  rna[20] = 0x42;
  std::array<uint8_t, 32> name{};
  std::memcpy(name.data(), "lock name", 9);
  std::array<uint8_t, 128> info{};
  std::memcpy(info.data(), "held", 4);
  std::array<uint16_t, 100> fax{};
  fax[0] = 0x0201, fax[99] = 0xffff;
  std::vector<uint8_t> fax_bytes(200, 0);
  fax_bytes[0] = 1, fax_bytes[1] = 2, fax_bytes[198] = 0xff, fax_bytes[199] = 0xff;

  // clang-format off
  const WireCase cases[] = {
      {{"MsgNotify", kIdText, "-7", "0x7fff", "dead"}, 0, wire::msg_notify(kId, -7, 0x7fff, message)},
      {{"Login", kIdText, "-32768", "@" + record_file}, 6, wire::login(kId, -32768, login)},
      {{"TestMWIUpdate", "mwi text", "1", "2"}, 38, wire::test_mwi_update(mwi, 1, 2)},
      {{"MsgTagNotify", kIdText, "t\xc3\xa9", "3", "255"}, 39, wire::msg_tag_notify(kId, u"t\u00e9", 3, 255)},
      {{"ReplicateMessage", kIdText, "\xc3\xa9z", "4"}, 40, wire::replicate_message(kId, units, 4)},
      {{"ComposeTagReplicationMessage", kIdText, "", "b", "cc", "5"},
           42, wire::replicate_tags(kId, u"", u"b", u"cc", 5)},
      {{"UserProfileChg", kIdText, "6", "profile"}, 27, wire::user_profile_chg(kId, 6, "profile")},
      {{"VFProfileChg", "7", "", "x"}, 30, wire::vf_profile_chg(7, "", "x")},
      {{"DeRegisterRNA", kIdText, std::string(40, '0') + "42", "8", "9"},
           32, wire::deregister_rna(kId, rna, 8, 9)},
      {{"Lock", "10", "lock name", "11", "held"}, 20, wire::lock(10, name, 11, info)},
      {{"FaxPrintStatus", kIdText, hex(fax_bytes), "-1", "2", "-3", "4"},
           33, wire::fax_print_status(kId, fax, -1, 2, -3, 4)},
      {{"Control", "1", "2", "3", "-4"}, 25, wire::longs(std::array<int32_t, 4>{1, 2, 3, -4})},
      {{"RegisterDesktopClient", kIdText, "0x10"}, 1, wire::guid_and_short(kId, 16)},
  };
  // clang-format on
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Ran run = notifyctl(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(last_body(c.opnum), c.request);
  }
}

TEST_F(NotifyctlTest, OutputsAsTextAndAsJson) {
  service().script(22, {-5, wire::query_lock_response(77, std::array<uint8_t, 128>{'o', 'w', 'n', 1}, 9, 0)});
  Ran text = notifyctl({"QueryLock", "1", "name"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "result: -5\ninfo-value: 77\ninfo-chars: own\\x01\nout: 9\n");

  wire::RegisterRnaOutputs rna;
  rna.guid = {0xabcdef01, 0x2345, 0x6789, {0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89}};
  rna.first = 3;
  rna.chars8[7] = 0xfe;
  rna.last = -1;
  auto response = wire::register_rna_response(rna, 0);
  service().script(31, {0, std::vector<uint8_t>(response.begin(), response.end() - 4)});
  Ran json = notifyctl({"--json", "RegisterRNA"});
  ASSERT_EQ(json.status, 0) << json.err;
  auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["call"], "RegisterRNA");
  EXPECT_EQ(j["result"], 0);
  EXPECT_EQ(j["outputs"]["id"], "abcdef01-2345-6789-abcd-ef0123456789");
  EXPECT_EQ(j["outputs"]["first"], 3);
  EXPECT_EQ(j["outputs"]["chars8"], "00000000000000fe");
  EXPECT_EQ(j["outputs"]["last"], -1);

  std::vector<int32_t> config(13);
  for (int i = 0; i < 13; ++i)
    config[i] = i - 6;
  service().script(18, {0, wire::longs(config)});
  Ran get = notifyctl({"GetConfig", "01000000", "--json"});
  ASSERT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(nlohmann::json::parse(get.out)["outputs"]["config"], nlohmann::json(config));
  EXPECT_EQ(last_body(18), wire::longs(std::array<int32_t, 13>{1}));
}

TEST_F(NotifyctlTest, HelpListsEveryCallWithItsArguments) {
  Ran help = notifyctl({"--help"});
  EXPECT_EQ(help.status, 0);
  std::ifstream exports(NOTIFYCLIENT_EXPORTS);
  std::string line;
  int listed = 0;
  while (std::getline(exports, line)) {
    if (line.rfind("notifyclient_", 0) != 0 || line == "notifyclient_SetEnv") continue;
    std::string call = line.substr(std::strlen("notifyclient_"));
    EXPECT_NE(help.out.find("\n  " + call + (call.size() < 28 ? " " : "\n")), std::string::npos) << call;
    ++listed;
  }
  EXPECT_EQ(listed, 42);
  EXPECT_NE(help.out.find("id status a b c d  - a fax print status"), std::string::npos);

  Ran one = notifyctl({"help", "Lock"});
  EXPECT_EQ(one.status, 0);
  for (const char* arg : {"value", "name", "info-value", "info-chars", "text of at most 32 bytes"})
    EXPECT_NE(one.out.find(arg), std::string::npos) << arg;
  EXPECT_TRUE(service().requests().empty());
}

TEST_F(NotifyctlTest, WrongOrMissingArgumentsGiveOneLineNamingThemAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"QueryLogin"}, "id"},
      {{"QueryLogin", "not-a-guid"}, "id"},
      {{"RegisterDesktopClient", kIdText, "32768"}, "kind"},
      {{"MsgTagNotify", kIdText, "t", "1", "256"}, "flag"},
      {{"Login", kIdText, "1", "abc"}, "record"},
      {{"Login", kIdText, "1", "@/nonexistent/record"}, "record"},
      {{"Login", kIdText, "1", "@/"}, "record"},
      {{"Login", kIdText, "1", "@/dev/zero"}, "record"},
      {{"RegisterDesktopClient", kIdText, "-99999999999999999999999"}, "kind"},
      {{"UnLock", "1", std::string(33, 'n')}, "name"},
      {{"Control", "1", "2", "3"}, "fourth"},
      {{"Control", "1", "2", "3", "4", "5"}, "5"},
      {{"NoSuchCall"}, "NoSuchCall"},
      {{"help", "NoSuchCall"}, "NoSuchCall"},
      {{"--spx", "AlarmProfileChg"}, "--host"},
      {{}, "subcommand"},
      {{"--host", std::string(128, 'h'), "AlarmProfileChg"}, "at most 127"},
      {{"--host", std::string(64, '\xc3') + "x", "AlarmProfileChg"}, "--host"},
      {{"--bogus", "AlarmProfileChg"}, "--bogus: no such option"},
      {{"QueryLogin", kIdText, "--bogus"}, "--bogus: no such option"},
      {{"-x", "QueryLogin", kIdText}, "-x: no such option"},
      {{"--version", "--bogus"}, "--bogus: no such option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    Ran run = notifyctl(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("notifyctl: ", 0), 0u) << run.err;  // the program's name, never its path
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  EXPECT_TRUE(service().requests().empty());
}

TEST_F(NotifyctlTest, UnreachableServiceExitsOneWithAHint) {
  service().stop();
  for (const auto& args : {std::vector<std::string>{"AlarmProfileChg"},
                           std::vector<std::string>{"--host", "127.0.0.1", "--spx", "AlarmProfileChg"}}) {
    Ran run = notifyctl(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "result: 55006\n");
    EXPECT_NE(run.err.find("unreachable"), std::string::npos) << run.err;
  }
}

TEST_F(NotifyctlTest, AfterNoServiceOnlyTheResultIsPrinted) {
  service().stop();
  Ran text = notifyctl({"QueryLogin", kIdText});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "result: 55006\n");
  Ran json = notifyctl({"--json", "LockCounter"});
  EXPECT_EQ(json.status, 1);
  ASSERT_FALSE(json.out.empty());
  auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["result"], 55006);
  EXPECT_TRUE(j.contains("outputs"));
  EXPECT_TRUE(j["outputs"].is_null()) << json.out;
}

TEST_F(NotifyctlTest, HostOf127UnitsIsTriedAndNotRefused) {
  Ran run = notifyctl({"--host", std::string(127, 'h'), "AlarmProfileChg"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("unreachable"), std::string::npos) << run.err;
}

TEST_F(NotifyctlTest, VerboseSaysWhyEachAttemptFailed) {
  service().stop();
  const std::string path = rpc::local_socket_path(rpc::kLocalSocketDir, kInterface.uuid);
  Ran quiet = notifyctl({"AlarmProfileChg"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.err.find("notifyclient:"), std::string::npos) << quiet.err;
  EXPECT_NE(quiet.err.find("-v says why"), std::string::npos) << quiet.err;
  Ran verbose = notifyctl({"-v", "AlarmProfileChg"});
  EXPECT_EQ(verbose.status, 1);
  for (const char* attempt : {"attempt 1", "attempt 2"}) {
    std::string line = std::string("notifyclient: notifyclient_AlarmProfileChg: ") + attempt + ": connect " +
                       path + ": connect failed: ";
    EXPECT_NE(verbose.err.find(line), std::string::npos) << verbose.err;
  }
}

TEST_F(NotifyctlTest, VersionIsTheProjectVersion) {
  Ran run = notifyctl({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("notifyctl ") + NOTIFYCTL_VERSION + "\n");
  EXPECT_TRUE(service().requests().empty());
}

TEST_F(NotifyctlTest, OutputThatCannotBeWrittenIsAFailure) {
  service().script(8, {5, wire::longs(std::array<int32_t, 1>{9})});
  const std::vector<std::string> runs[] = {
      {"QueryLogin", kIdText}, {"--json", "QueryLogin", kIdText}, {"--help"}, {"--version"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(args.front());
    Ran run = notifyctl(args, "/dev/full");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err.rfind("notifyctl: cannot write the output", 0), 0u) << run.err;
  }
}

TEST_F(NotifyctlTest, ServiceResultsOtherThanUnreachableExitZero) {
  service().script(29, {1234, {}});
  Ran run = notifyctl({"AlarmProfileChg"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "result: 1234\n");
}

}  // namespace
}  // namespace notifyclient::testing
