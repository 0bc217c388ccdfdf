// Runs the built program on small directories made for each test and compares its console
// output, exit status, result files and run log with the expected texts.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string kBinary = MAILMORPH_BINARY;
const std::string kFixtures = FIXTURES_DIR;
constexpr auto kRunLimit = std::chrono::seconds(60);

struct Outcome {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
  long max_rss_kb = 0;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string user(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<users xmlns=\"http://www.vandrel.com/2013/XSD/Vandrel\"><user>" +
         inner + "</user></users>\n";
}
std::string mailbox(const std::string& number, const std::string& location, const std::string& name = "A") {
  return user("<usermailboxnum>" + number + "</usermailboxnum><locationname>" + location +
              "</locationname><fullname>" + name + "</fullname>");
}
const std::string kNotXml = "<users>\n";

// The usage block that argtable2 prints for the option table.
std::string usage() {
  return "\nUsage:\n" + kBinary +
         " -i|--idir=<inputdir> -p|--odir=<outputdir> -c|--vdxsd=<vduserxsd> -m|--msgxsd=<msguserxsd> "
         "-x|--xslt=<xslt> [-t|--log=<log_path>] [-h|--help]|\n\nGlossary:\n"
         " -i, --idir=<inputdir>          directory with *.vduser files\n"
         " -p, --odir=<outputdir>         output directory for XML files\n"
         " -c, --vdxsd=<vduserxsd>        path to VD user xsd schema\n"
         " -m, --msgxsd=<msguserxsd>      path to Msg user xsd schema\n"
         " -x, --xslt=<xslt>              path to xslt\n"
         " -t, --log=<log_path>           log path\n"
         " -h, --help                     print this help message\n";
}

// Splits a run log into its lines, each without its time stamp and line end. A line may hold
// newlines of its own; a new one starts where a newline is followed by a stamp.
std::vector<std::string> log_lines(const std::string& log) {
  static const std::regex stamp(R"(\d{4}/\d{2}/\d{2}-\d{2}:\d{2}:\d{2}\.\d{3} )");
  constexpr size_t kStamp = 24;
  auto stamp_at = [&](size_t pos) {
    return pos + kStamp <= log.size() && std::regex_match(log.substr(pos, kStamp), stamp);
  };
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < log.size()) {
    EXPECT_TRUE(stamp_at(pos)) << "no time stamp at " << pos << " in:\n" << log;
    if (!stamp_at(pos)) break;
    size_t end = log.find('\n', pos + kStamp);
    while (end != std::string::npos && !stamp_at(end + 1))
      end = log.find('\n', end + 1);
    if (end == std::string::npos) {
      std::string last = log.substr(pos + kStamp);
      EXPECT_EQ(last.back(), '\n');
      last.pop_back();
      lines.push_back(last);
      break;
    }
    lines.push_back(log.substr(pos + kStamp, end - pos - kStamp));
    pos = end + 1;
  }
  return lines;
}

// The worker count of this build of the tests, which the program's environment gets in place of
// any this one has.
std::string environment() {
  return "MAILMORPH_WORKERS=" + std::to_string(MAILMORPH_TEST_WORKERS);
}

class Mailmorph : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(in());
    fs::create_directory(out());
    fs::create_directory(logs());
  }

  fs::path in() const { return root_ / "in"; }
  fs::path out() const { return root_ / "out"; }
  fs::path logs() const { return root_ / "log"; }
  std::string fixture(const std::string& name) const { return kFixtures + "/" + name; }

  void input(const std::string& name, const std::string& content) { write_file(in() / name, content); }
  // Valid inputs m000.vduser, m001.vduser, ... with mailbox numbers 1000, 1001, ...
  void numbered_inputs(int count) {
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "m%03d.vduser", i);
      input(name, mailbox(std::to_string(1000 + i), "L"));
    }
  }

  std::vector<std::string> job(const std::string& xslt = "users.xslt") const {
    return {"-i", in().string(),          "-p", out().string(), "-c", fixture("vduser.xsd"),
            "-m", fixture("msguser.xsd"), "-x", fixture(xslt)};
  }
  std::vector<std::string> job_with_log() const {
    auto args = job();
    args.insert(args.end(), {"-t", logs().string()});
    return args;
  }

  // The console lines of a run up to and including the start of the transformation.
  std::string header(bool with_log = false) const {
    std::string h = with_log ? "LOG PATH = " + logs().string() + "\n" : "";
    for (auto name : {"vduser.xsd", "msguser.xsd", "users.xslt"})
      h += "Openning " + fixture(name) + "...success\n";
    return h + "Transformation process started...\n\n";
  }
  std::string select(const std::string& name) const { return "Select " + (in() / name).string() + "..."; }

  // With `merged`, standard error goes to the same file as standard output and `out` holds both.
  Outcome run(const std::vector<std::string>& args, bool merged = false) const {
    return run_with(args, merged ? Console::kMerged : Console::kFiles);
  }

  // Where the program's standard output goes.
  enum class Console {
    kFiles,       // a file of its own (as standard error)
    kMerged,      // the same file as standard error
    kClosedPipe,  // a pipe whose reading end is closed
    kClosed,      // nowhere: descriptor 1 is not open
  };
  Outcome run_with(const std::vector<std::string>& args, Console console) const {
    std::vector<std::string> argv{kBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    voicemsg::test::RunOptions options;
    options.set_env = {environment()};
    options.deadline = kRunLimit;
    const std::string out_file = (root_ / "stdout").string(), err_file = (root_ / "stderr").string();
    if (console == Console::kClosedPipe)
      options.stdout_broken_pipe = true;
    else if (console == Console::kClosed)
      options.stdout_closed = true;
    else
      options.stdout_path = out_file;
    if (console == Console::kMerged)
      options.stderr_to_stdout = true;
    else
      options.stderr_path = err_file;
    const voicemsg::test::RunResult run = voicemsg::test::run(argv, options);
    Outcome r;
    EXPECT_TRUE(run.started) << run.failure;
    if (!run.started) return r;
    if (run.timed_out) ADD_FAILURE() << "mailmorph did not finish in time";
    r.status = run.status;
    r.signal = run.signal;
    r.out = read_file(out_file);
    r.err = read_file(err_file);
    r.max_rss_kb = run.max_rss_kb;
    fs::remove(out_file);
    fs::remove(err_file);
    return r;
  }

  std::string log(int number = 1) const {
    return read_file(logs() / ("mailmorph_" + std::to_string(number) + ".log"));
  }

  // Every console piece but the "LOG PATH" line is one line of the log, in order.
  void expect_log_mirrors_console(const Outcome& r) const {
    std::string mirrored_out, mirrored_err;
    for (const auto& line : log_lines(log())) {
      const std::string err_prefix = "***Error*** file: , line: 0: ";
      if (line.rfind(": ", 0) == 0)
        mirrored_out += line.substr(2);
      else if (line.rfind(err_prefix, 0) == 0)
        mirrored_err += line.substr(err_prefix.size());
    }
    std::string expected_out = r.out;
    const std::string log_path = "LOG PATH = " + logs().string() + "\n";
    if (expected_out.rfind(log_path, 0) == 0) expected_out.erase(0, log_path.size());
    EXPECT_EQ(mirrored_out, expected_out);
    EXPECT_EQ(mirrored_err, r.err);
  }

  // Names in the output directory; a leftover temporary file would show here.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  voicemsg::test::ScratchFolder scratch_{"mailmorph-e2e"};
  const fs::path& root_ = scratch_.path();
};

const std::string kSummaryOneOfTwo =
    "Transformation process has been succesfully completed.\n1 of 2 mailboxes have been transformed.\n"
    "1 file is invalid.\n"
    "Warning! It seems that some mailboxes have failed transform. See the log for details.\n\n";

TEST_F(Mailmorph, OneGoodAndOneInvalidInputWithALog) {
  input("u1.vduser", mailbox("5001", "Head office", "Ann Smith"));
  input("u2.vduser", kNotXml);
  Outcome r = run(job_with_log());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, header(true) + select("u1.vduser") +
                       "valid\nProcessing mailbox '5001' from location 'Head office' ...\n"
                       "Processing completed\n\n" +
                       select("u2.vduser") + "invalid\n" + kSummaryOneOfTwo);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(outputs(), std::vector<std::string>{"u1.xml"});
  EXPECT_EQ(
      read_file(out() / "u1.xml"),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MsgUsers xmlns=\"urn:mailmorph:test:msguser\"><MsgUser>"
      "<Mailbox>5001</Mailbox><Location>Head office</Location><Name>Ann Smith</Name></MsgUser></MsgUsers>");
  expect_log_mirrors_console(r);
  // The parse error of u2 reaches the log only, between its "Select" and "invalid" lines.
  auto lines = log_lines(log());
  auto select_u2 = std::find(lines.begin(), lines.end(), ": " + select("u2.vduser"));
  ASSERT_NE(select_u2, lines.end());
  EXPECT_EQ(select_u2[1].rfind("***Error*** file: engine, line: 47: libxml error ", 0), 0u) << select_u2[1];
  EXPECT_EQ(lines.back(), ": \n");  // the warning's own newline, after the description's
  EXPECT_FALSE(fs::exists(logs() / "mailmorph_2.log"));
}

struct BatchCase {
  const char* title;
  std::vector<std::pair<std::string, std::string>> inputs;  // name, content
  std::string body;                                         // console text after the header
  friend void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.title; }
};

class Batches : public Mailmorph, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(Batches, ConsoleSummaryAndExitStatus) {
  for (const auto& [name, content] : GetParam().inputs)
    input(name, content);
  Outcome r = run(job());
  EXPECT_EQ(r.status, 0);
  std::string body = GetParam().body;
  for (const auto& [name, content] : GetParam().inputs) {
    body = std::regex_replace(body, std::regex("<" + name + ">"), select(name));
  }
  EXPECT_EQ(r.out, header() + body);
  EXPECT_EQ(r.err, "");
}

const char* const kMailbox1 = "valid\nProcessing mailbox '1' from location 'L' ...\n";
const std::string kDone = "Transformation process has been succesfully completed.\n";
const std::string kWarning =
    "Warning! It seems that some mailboxes have failed transform. See the log for details.\n\n";

INSTANTIATE_TEST_SUITE_P(
    Mailmorph, Batches,
    ::testing::Values(
        BatchCase{"Empty", {}, kDone + "0 of 0 mailboxes have been transformed.\n"},
        BatchCase{"AllSaved",
                  {{"a.vduser", mailbox("1", "L")}, {"b.vduser", mailbox("1", "L")}},
                  "<a.vduser>" + std::string(kMailbox1) + "Processing completed\n\n<b.vduser>" + kMailbox1 +
                      "Processing completed\n\n" + kDone + "2 of 2 mailboxes have been transformed.\n"},
        BatchCase{"OneInvalid",
                  {{"a.vduser", kNotXml}},
                  "<a.vduser>invalid\n" + kDone +
                      "0 of 1 mailboxes have been transformed.\n1 file is invalid.\n" + kWarning},
        BatchCase{"TwoInvalid",
                  {{"a.vduser", kNotXml}, {"b.vduser", user("<wrong/>")}},
                  "<a.vduser>invalid\n<b.vduser>invalid\n" + kDone +
                      "0 of 2 mailboxes have been transformed.\n2 files are invalid.\n" + kWarning},
        BatchCase{"ResultFailsMessageSchema",
                  {{"a.vduser", mailbox("abc", "L")}},
                  "<a.vduser>valid\nProcessing mailbox 'abc' from location 'L' ...\n"
                  "Transformation result is not valid\nProcessing failed\n\n" +
                      kDone + "0 of 1 mailboxes have been transformed.\n0 files are invalid.\n" + kWarning},
        BatchCase{
            "StylesheetGivesNoResult",
            {{"a.vduser", mailbox("1", "halt")}},
            "<a.vduser>valid\nProcessing mailbox '1' from location 'halt' ...\nhalted by the stylesheet\n"
            "Processing failed\n\n" +
                kDone + "0 of 1 mailboxes have been transformed.\n0 files are invalid.\n" + kWarning},
        BatchCase{
            "MissingMailboxNumber",
            {{"a.vduser", user("<locationname>L</locationname><fullname>A</fullname>")}},
            "<a.vduser>valid\nProcessing mailbox 'Unable to retrieve the mailbox number' from location 'L' "
            "...\nProcessing completed\n\n" +
                kDone + "1 of 1 mailboxes have been transformed.\n"},
        BatchCase{"NonAsciiLocation",
                  {{"a.vduser", mailbox("7", "Zürich – Nord")}},
                  "<a.vduser>valid\nProcessing mailbox '7' from location 'Zürich – Nord' ...\n"
                  "Processing completed\n\n" +
                      kDone + "1 of 1 mailboxes have been transformed.\n"}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(Mailmorph, SubdirectoryIsSelectedAndInvalid) {
  fs::create_directory(in() / "sub");
  Outcome r = run(job());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, header() + select("sub") + "invalid\n" + kDone +
                       "0 of 1 mailboxes have been transformed.\n1 file is invalid.\n" + kWarning);
}

TEST_F(Mailmorph, MissingInputDirectoryBreaksTheRunOff) {
  fs::remove(in());
  Outcome r = run(job_with_log());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            header(true) +
                "Process has been broken off.\n0 mailboxes have been transformed.\n0 files are invalid.\n"
                "See the log for details.\n");
  EXPECT_EQ(r.err, "Error! File cannot be read No such file or directory\n\n");
  expect_log_mirrors_console(r);

  // Sent to one file, the two streams keep the order in which the pieces were written.
  Outcome merged = run(job(), true);
  EXPECT_EQ(merged.out, header() +
                            "Error! File cannot be read No such file or directory\n\n"
                            "Process has been broken off.\n0 mailboxes have been transformed.\n"
                            "0 files are invalid.\nSee the log for details.\n");
}

// A result that cannot be saved stops the run at the first entry; nothing half-written remains.
TEST_F(Mailmorph, ResultNotSavedBreaksTheRunOff) {
  struct Case {
    const char* title;
    void (*spoil)(const fs::path& out);
  };
  const Case cases[] = {
      {"missing output directory", [](const fs::path& out) { fs::remove(out); }},
      {"result name taken by a directory", [](const fs::path& out) { fs::create_directory(out / "a.xml"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(in());
    fs::remove_all(out());
    fs::create_directory(in());
    fs::create_directory(out());
    input("a.vduser", mailbox("1", "L"));
    input("b.vduser", mailbox("1", "L"));
    c.spoil(out());
    Outcome r = run(job_with_log());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              header(true) + select("a.vduser") + kMailbox1 +
                  "Processing failed\n\nProcess has been broken off.\n0 mailboxes have been transformed.\n"
                  "0 files are invalid.\nSee the log for details.\n");
    EXPECT_EQ(r.err, "");
    if (fs::exists(out())) {
      EXPECT_EQ(outputs(), std::vector<std::string>{"a.xml"});
    }
    EXPECT_NE(log().find("***Error*** file: engine, line: "), std::string::npos);
    EXPECT_NE(log().find("Unable to save the result as " + (out() / "a.xml").string() + "."),
              std::string::npos);
  }
}

// A result that cannot be put in place far into a run stops it there: every entry before it has
// its result, and none after it, however many were already being worked on.
TEST_F(Mailmorph, BreakOffInTheMiddleKeepsOnlyTheResultsBeforeIt) {
  constexpr int kEntries = 120;
  numbered_inputs(kEntries);
  fs::create_directory(out() / "m060.xml");
  Outcome r = run(job_with_log());
  EXPECT_EQ(r.status, 1);
  // The walk order is the directory's: the results expected are those of the entries the
  // transcript selected before the one that failed.
  std::vector<std::string> expected{"m060.xml"};
  const std::string failing = select("m060.vduser");
  const size_t stop = r.out.find(failing);
  ASSERT_NE(stop, std::string::npos) << r.out;
  const std::regex selected("Select " + in().string() + "/(m[0-9]{3})\\.vduser");
  const std::string before = r.out.substr(0, stop);
  for (std::sregex_iterator m(before.begin(), before.end(), selected), end; m != end; ++m)
    expected.push_back((*m)[1].str() + ".xml");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(outputs(), expected);
  EXPECT_EQ(r.out.substr(stop + failing.size()),
            "valid\nProcessing mailbox '1060' from location 'L' ...\n"
            "Processing failed\n\nProcess has been broken off.\n" +
                std::to_string(expected.size() - 1) +
                " mailboxes have been transformed.\n0 files are invalid.\nSee the log for details.\n");
}

// Under a low limit of open descriptors the run still saves every result, as one thread would:
// the entries out at a time, and if need be the workers, fit the descriptors left.
TEST_F(Mailmorph, LowDescriptorLimitSavesEveryResult) {
  constexpr int kEntries = 200;
  numbered_inputs(kEntries);
  const Outcome unlimited = run(job());
  ASSERT_EQ(unlimited.status, 0) << unlimited.out;
  for (rlim_t limit : {rlim_t{24}, rlim_t{40}}) {
    SCOPED_TRACE(limit);
    fs::remove_all(out());
    fs::create_directory(out());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min(limit, saved.rlim_max);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const Outcome r = run(job());
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, unlimited.out);
    EXPECT_EQ(outputs().size(), static_cast<size_t>(kEntries));
  }
}

TEST_F(Mailmorph, ExistingResultIsReplaced) {
  input("a.vduser", mailbox("1", "L"));
  write_file(out() / "a.xml", "old");
  Outcome r = run(job());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(read_file(out() / "a.xml").find("<Mailbox>1</Mailbox>"), std::string::npos);
  EXPECT_EQ(outputs(), std::vector<std::string>{"a.xml"});
}

TEST_F(Mailmorph, StylesheetThatDoesNotParse) {
  Outcome r = run(job("broken.xslt"));
  EXPECT_EQ(r.status, 1);
  std::string opened;
  for (auto name : {"vduser.xsd", "msguser.xsd"})
    opened += "Openning " + fixture(name) + "...success\n";
  opened += "Openning " + fixture("broken.xslt") + "...";
  EXPECT_EQ(r.out.rfind(opened, 0), 0u) << r.out;
  // libxslt's own reasons are shown between the two.
  const std::string failed = "failed. See the log for details.\n";
  ASSERT_GE(r.out.size(), failed.size());
  EXPECT_EQ(r.out.substr(r.out.size() - failed.size()), failed);
  EXPECT_EQ(r.out.find("Transformation process started"), std::string::npos);
}

// The parser's error lines name the program, however it was started; the usage block shows the
// command as it was typed.
TEST_F(Mailmorph, HelpAndCommandLineErrors) {
  const std::string prog = "mailmorph: ";
  const std::string missing =
      prog + "missing option -i|--idir=<inputdir>\n" + prog + "missing option -p|--odir=<outputdir>\n" +
      prog + "missing option -c|--vdxsd=<vduserxsd>\n" + prog + "missing option -m|--msgxsd=<msguserxsd>\n" +
      prog + "missing option -x|--xslt=<xslt>\n";
  struct Case {
    const char* title;
    std::vector<std::string> args;
    std::string out, err;
  };
  auto with = [&](std::vector<std::string> extra) {
    auto args = job();
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const Case cases[] = {
      {"help alone", {"-h"}, usage(), ""},
      {"long help", {"--help"}, usage(), ""},
      {"no arguments", {}, "", missing + usage()},
      {"unknown option", with({"-z"}), "", prog + "invalid option \"-z\"\n" + usage()},
      {"required option twice", with({"-i", "again"}), "",
       prog + "excess option -i|--idir=again\n" + usage()},
      {"unknown option with help", with({"-z", "-h"}), usage(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(Mailmorph, HelpWithEveryRequiredOptionRuns) {
  auto args = job();
  args.push_back("-h");
  Outcome r = run(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, header() + kDone + "0 of 0 mailboxes have been transformed.\n");
}

TEST_F(Mailmorph, MissingLogDirectoryLeavesTheRunWithoutLog) {
  fs::remove(logs());
  Outcome r = run(job_with_log());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Error! Unable to open the log. No such file or directory\n");
  EXPECT_EQ(r.out, header(true) + kDone + "0 of 0 mailboxes have been transformed.\n");
  EXPECT_FALSE(fs::exists(logs()));
}

TEST_F(Mailmorph, SecondRunRewritesTheFirstLog) {
  input("a.vduser", mailbox("1", "L"));
  input("b.vduser", kNotXml);
  ASSERT_EQ(run(job_with_log()).status, 0);
  fs::remove(in() / "b.vduser");
  Outcome second = run(job_with_log());
  EXPECT_EQ(second.status, 0);
  expect_log_mirrors_console(second);
  auto lines = log_lines(log());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.find("Select ") != l.npos; }),
            1);
  EXPECT_EQ(std::distance(fs::directory_iterator(logs()), {}), 1);
}

TEST_F(Mailmorph, NamesAreKeptAsTheyAre) {
  struct Case {
    std::string input, output, shown;
  };
  const Case cases[] = {
      {"b\xff.vduser", "b\xff.xml", "b\xEF\xBF\xBD.vduser"},  // not UTF-8: shown with U+FFFD, kept on disk
      {"%s%n%d.vduser", "%s%n%d.xml", "%s%n%d.vduser"},
      {"n\xC3\xA4me.x.vduser", "n\xC3\xA4me.x.xml", "n\xC3\xA4me.x.vduser"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    fs::remove_all(out());
    fs::create_directory(out());
    for (const auto& e : fs::directory_iterator(in()))
      fs::remove(e);
    input(c.input, mailbox("1", "L"));
    Outcome r = run(job_with_log());
    EXPECT_EQ(r.status, 0);
    const std::string shown = "Select " + (in() / c.shown).string() + "...";
    EXPECT_EQ(r.out, header(true) + shown + kMailbox1 + "Processing completed\n\n" + kDone +
                         "1 of 1 mailboxes have been transformed.\n");
    EXPECT_EQ(outputs(), std::vector<std::string>{c.output});
    expect_log_mirrors_console(r);
  }
}

TEST_F(Mailmorph, UntrustedInputsGetNothingFromOutside) {
  const std::string secret = (root_ / "secret.txt").string();
  write_file(secret, "424242");
  write_file(root_ / "ext.dtd", "<!ENTITY y \"434343\">");
  std::string laughs = "<!ENTITY a \"aaaaaaaaaa\">";
  for (char c = 'b'; c <= 'j'; ++c) {
    laughs += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; ++i)
      laughs += std::string("&") + char(c - 1) + ";";
    laughs += "\">";
  }
  const std::string ns = "<users xmlns=\"http://www.vandrel.com/2013/XSD/Vandrel\"";
  input("1.vduser",
        "<!DOCTYPE users [" + laughs + "]>" + ns + "><user><fullname>&j;</fullname></user></users>");
  input("2.vduser", "<!DOCTYPE users [" + laughs + "]>" + ns +
                        " note=\"&j;\"><user><fullname>x</fullname></user></users>");
  input("3.vduser", "<!DOCTYPE users [<!ENTITY x SYSTEM \"" + secret + "\">]>" + ns +
                        "><user><usermailboxnum>&x;</usermailboxnum><fullname>x</fullname></user></users>");
  input("4.vduser", "<!DOCTYPE users SYSTEM \"" + (root_ / "ext.dtd").string() + "\">" + ns +
                        "><user><usermailboxnum>&y;</usermailboxnum><fullname>x</fullname></user></users>");
  input("5.vduser", "<!DOCTYPE users SYSTEM \"http://127.0.0.1:9/users.dtd\">" + ns +
                        "><user><fullname>x</fullname></user></users>");
  Outcome r = run(job_with_log());
  EXPECT_EQ(r.status, 0);
  std::string body;
  for (auto name : {"1.vduser", "2.vduser", "3.vduser", "4.vduser"})
    body += select(name) + "invalid\n";
  body += select("5.vduser") +
          "valid\nProcessing mailbox 'Unable to retrieve the mailbox number' from location "
          "'Unable to retrieve the location' ...\n";
  EXPECT_EQ(r.out.substr(0, header(true).size() + body.size()), header(true) + body);
  EXPECT_EQ(log().find("424242"), std::string::npos);
  EXPECT_EQ(log().find("434343"), std::string::npos);
  // A billion expanded laughs would need gigabytes.
  EXPECT_LT(r.max_rss_kb, 512 * 1024);
}

TEST_F(Mailmorph, StylesheetNeverReachesTheNetwork) {
  // A loopback listener that an input names as a document for the stylesheet to fetch. The kernel
  // completes connections into the backlog without accept(), so a fetch would show there.
  int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 8), 0);
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/users.xml";

  write_file(root_ / "fetch.xslt",
             "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"\n"
             " xmlns:vd=\"http://www.vandrel.com/2013/XSD/Vandrel\" exclude-result-prefixes=\"vd\">\n"
             " <xsl:template match=\"/\"><MsgUsers><xsl:value-of\n"
             "  select=\"count(document(string(/vd:users/vd:user/vd:locationname)))\"/></MsgUsers>\n"
             " </xsl:template>\n</xsl:stylesheet>\n");
  input("u.vduser", mailbox("5001", url));
  auto args = job();
  args[9] = (root_ / "fetch.xslt").string();
  Outcome r = run(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Processing mailbox '5001' from location '" + url + "' ..."), std::string::npos);
  EXPECT_LT(accept(server, nullptr, nullptr), 0) << "the stylesheet connected to " << url;
  close(server);
}

// --- Hostile inputs and consoles -------------------------------------------------------------------

// Writes `head`, `repeat` times `chunk`, then `tail`, gzip-compressed.
void write_gzip(const fs::path& path, const std::string& head, const std::string& chunk, int repeat,
                const std::string& tail) {
  gzFile f = gzopen(path.c_str(), "wb9");
  ASSERT_NE(f, nullptr);
  gzwrite(f, head.data(), static_cast<unsigned>(head.size()));
  for (int i = 0; i < repeat; ++i)
    gzwrite(f, chunk.data(), static_cast<unsigned>(chunk.size()));
  gzwrite(f, tail.data(), static_cast<unsigned>(tail.size()));
  ASSERT_EQ(gzclose(f), Z_OK);
}

// A compressed file is invalid, and reading it costs no more memory than its own bytes.
TEST_F(Mailmorph, CompressedInputsAreReadAsTheyAre) {
  write_gzip(in() / "a.vduser", mailbox("1", "L"), "", 0, "");
  // Unpacked, this one would hold 256 MiB.
  const std::string open_tag = user("<fullname>");
  write_gzip(in() / "b.vduser", open_tag.substr(0, open_tag.find("</fullname>")), std::string(1 << 20, 'x'),
             256, "</fullname></user></users>\n");
  Outcome r = run(job_with_log());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, header(true) + select("a.vduser") + "invalid\n" + select("b.vduser") + "invalid\n" +
                       kDone + "0 of 2 mailboxes have been transformed.\n2 files are invalid.\n" + kWarning);
  EXPECT_LT(r.max_rss_kb, 128 * 1024);
  EXPECT_TRUE(outputs().empty());
}

// A named pipe would block the open for ever; such an entry is not opened and counts as invalid.
TEST_F(Mailmorph, NonRegularEntriesAreNotOpened) {
  ASSERT_EQ(mkfifo((in() / "a.vduser").c_str(), 0600), 0);
  input("b.vduser", mailbox("1", "L"));
  Outcome r = run(job_with_log());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, header(true) + select("a.vduser") + "invalid\n" + select("b.vduser") + kMailbox1 +
                       "Processing completed\n\n" + kDone +
                       "1 of 2 mailboxes have been transformed.\n1 file is invalid.\n" + kWarning);
  EXPECT_NE(log().find("***Error*** file: engine, line: 260: The input " + (in() / "a.vduser").string() +
                       " is not a regular file and was not read.\n"),
            std::string::npos);
  EXPECT_EQ(outputs(), std::vector<std::string>{"b.xml"});
}

// The log line of a result that was not saved gives the reason of the failure itself.
TEST_F(Mailmorph, ResultNotSavedGivesItsReason) {
  struct Case {
    const char* title;
    void (*spoil)(const fs::path& out);
    std::string reason;
  };
  const Case cases[] = {
      {"missing output directory", [](const fs::path& out) { fs::remove(out); }, "No such file or directory"},
      {"result name taken by a directory", [](const fs::path& out) { fs::create_directory(out / "a.xml"); },
       "Is a directory"},
  };
  input("a.vduser", mailbox("1", "L"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(out());
    fs::create_directory(out());
    c.spoil(out());
    Outcome r = run(job_with_log());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(log().find("***Error*** file: engine, line: 249: Unable to save the result as " +
                         (out() / "a.xml").string() + ". " + c.reason + "\n"),
              std::string::npos)
        << log();
  }
}

std::string users_with_errors(int count) {
  std::string inner;
  for (int i = 0; i < count; ++i)
    inner += "<user><bogus/></user>";
  return "<users xmlns=\"http://www.vandrel.com/2013/XSD/Vandrel\">" + inner + "</users>\n";
}

// At most kMaxErrorsPerEntry library errors of an entry reach the log; one line says the rest
// were left out. The entry is invalid either way.
TEST_F(Mailmorph, LibraryErrorsPerEntryAreCapped) {
  input("a.vduser", users_with_errors(20000));
  input("b.vduser", users_with_errors(3));
  Outcome r = run(job_with_log());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, header(true) + select("a.vduser") + "invalid\n" + select("b.vduser") + "invalid\n" +
                       kDone + "0 of 2 mailboxes have been transformed.\n2 files are invalid.\n" + kWarning);
  auto lines = log_lines(log());
  auto a = std::find(lines.begin(), lines.end(), ": " + select("a.vduser"));
  auto b = std::find(lines.begin(), lines.end(), ": " + select("b.vduser"));
  ASSERT_NE(b, lines.end());
  auto library_errors = [](auto from, auto to) {
    return std::count_if(from, to, [](const std::string& l) {
      return l.rfind("***Error*** file: engine, line: 47: libxml error ", 0) == 0;
    });
  };
  const std::string capped =
      "***Error*** file: engine, line: 270: Further errors of this entry are not shown: the first 100 were.";
  EXPECT_EQ(library_errors(a, b), 100);
  EXPECT_EQ(std::count(a, b, capped), 1);
  EXPECT_EQ(library_errors(b, lines.end()), 3);
  EXPECT_EQ(std::count(b, lines.end(), capped), 0);
}

// A run that writes its results into its input directory never takes a temporary result file,
// left there by a run that was killed, for an input, and leaves none of its own.
TEST_F(Mailmorph, PendingResultFilesAreNeverInputs) {
  input(".mailmorph-Ab12Cd", mailbox("1", "L"));
  input("a.vduser", mailbox("2", "L"));
  auto args = job();
  args[3] = in().string();
  Outcome r = run(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, header() + select("a.vduser") +
                       "valid\nProcessing mailbox '2' from location 'L' ...\nProcessing completed\n\n" +
                       kDone + "1 of 1 mailboxes have been transformed.\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(in()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".mailmorph-Ab12Cd", "a.vduser", "a.xml"}));
}

// Standard output closed or a pipe nobody reads: the run does its whole work, its log holds the
// whole transcript, and it ends with the status it would have had.
TEST_F(Mailmorph, ConsoleThatCannotBeWritten) {
  input("u1.vduser", mailbox("5001", "Head office", "Ann Smith"));
  input("u2.vduser", kNotXml);
  const std::string transcript = header(true) + select("u1.vduser") +
                                 "valid\nProcessing mailbox '5001' from location 'Head office' ...\n"
                                 "Processing completed\n\n" +
                                 select("u2.vduser") + "invalid\n" + kSummaryOneOfTwo;
  for (Console console : {Console::kClosedPipe, Console::kClosed}) {
    SCOPED_TRACE(console == Console::kClosed ? "closed" : "closed pipe");
    fs::remove_all(out());
    fs::create_directory(out());
    Outcome r = run_with(job_with_log(), console);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(outputs(), std::vector<std::string>{"u1.xml"});
    r.out = transcript;
    expect_log_mirrors_console(r);
  }
  // A run that breaks off keeps its status too.
  fs::remove_all(in());
  Outcome broken = run_with(job_with_log(), Console::kClosedPipe);
  EXPECT_EQ(broken.signal, 0);
  EXPECT_EQ(broken.status, 1);
}

}  // namespace
