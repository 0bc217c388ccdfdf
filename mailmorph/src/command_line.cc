#include "src/command_line.h"

#include <argtable2.h>

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "src/console.h"
#include "src/encoding.h"
#include "src/engine.h"
#include "src/reports.h"
#include "src/result_codes.h"
#include "src/texts.h"

namespace mailmorph {
namespace {

constexpr int kTableSize = 8;
constexpr int kMaxParseErrors = 20;

using Utf8Args = std::vector<std::string>;

// Stops at the first argument that does not convert (that conversion reports).
std::optional<Utf8Args> args_to_utf8(int count, wchar_t** argv) {
  Utf8Args args;
  try {
    args.reserve(count);
  } catch (const std::bad_alloc&) {
    show_error(nullptr, text::kArgsNoMemory);
    return std::nullopt;
  }
  for (int i = 0; i < count; ++i) {
    auto arg = encode_utf8(argv[i]);
    if (!arg) return std::nullopt;
    args.push_back(std::move(*arg));
  }
  return args;
}

// The option table in the order that fixes the usage syntax and the glossary.
struct OptionTable {
  arg_str* idir = arg_str1(text::kIdirShort, text::kIdirLong, text::kIdirType, text::kIdirGloss);
  arg_str* odir = arg_str1(text::kOdirShort, text::kOdirLong, text::kOdirType, text::kOdirGloss);
  arg_str* vdxsd = arg_str1(text::kVdxsdShort, text::kVdxsdLong, text::kVdxsdType, text::kVdxsdGloss);
  arg_str* msgxsd = arg_str1(text::kMsgxsdShort, text::kMsgxsdLong, text::kMsgxsdType, text::kMsgxsdGloss);
  arg_str* xslt = arg_str1(text::kXsltShort, text::kXsltLong, text::kXsltType, text::kXsltGloss);
  arg_str* log = arg_str0(text::kLogShort, text::kLogLong, text::kLogType, text::kLogGloss);
  arg_lit* help = arg_lit0(text::kHelpShort, text::kHelpLong, text::kHelpGloss);
  struct arg_end* end = arg_end(kMaxParseErrors);
  void* entries[kTableSize] = {idir, odir, vdxsd, msgxsd, xslt, log, help, end};

  OptionTable() = default;
  OptionTable(const OptionTable&) = delete;
  OptionTable& operator=(const OptionTable&) = delete;
  ~OptionTable() { arg_freetable(entries, kTableSize); }
};

void print_usage(FILE* stream, const char* program, void** table) {
  std::fputs(text::kUsageHead, stream);
  std::fprintf(stream, text::kProgramName, program);
  arg_print_syntaxv(stream, table, text::kSyntaxSuffix);
  std::fputs(text::kGlossaryHead, stream);
  arg_print_glossary(stream, table, text::kGlossaryLine);
}

SettingsPtr init_settings() {
  SettingsPtr s(new (std::nothrow) Settings);
  if (!s) show_error(nullptr, text::kSettingsNoMemory);
  return s;
}

// Stops at the first value that does not convert; the fields after it stay absent.
bool convert_settings(Settings& s, const OptionTable& table) {
  auto convert = [](std::optional<std::wstring>& field, const arg_str* option) {
    field = decode_utf8(option->sval[0]);
    return field.has_value();
  };
  bool ok = convert(s.idir, table.idir) && convert(s.odir, table.odir) && convert(s.vdxsd, table.vdxsd) &&
            convert(s.msgxsd, table.msgxsd) && convert(s.xslt, table.xslt);
  if (ok && table.log->count > 0) ok = convert(s.log, table.log);
  return ok;
}

SettingsPtr make_settings(const OptionTable& table) {
  SettingsPtr s = init_settings();
  if (s && !convert_settings(*s, table)) s.reset();
  return s;
}

SettingsPtr internal_parse_args(Utf8Args& args) {
  OptionTable table;
  if (arg_nullcheck(table.entries) != 0) {
    show_error(nullptr, text::kTableNoMemory);
    return nullptr;
  }
  std::vector<char*> argv;
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  int errors = arg_parse(static_cast<int>(args.size()), argv.data(), table.entries);
  if (errors == 0) return make_settings(table);

  const char* program = args.empty() ? "" : args[0].c_str();
  if (table.help->count > 0) {
    print_usage(stdout, program, table.entries);
  } else {
    arg_print_errors(stderr, table.end, text::kCommandName);
    print_usage(stderr, program, table.entries);
  }
  return nullptr;
}

}  // namespace

SettingsPtr parse_command_line(int argc, wchar_t** argv) {
  auto args = args_to_utf8(argc, argv);
  if (!args) return nullptr;
  return internal_parse_args(*args);
}

InvocationPtr make_invocation(int argc, wchar_t** argv) {
  InvocationPtr invocation(new (std::nothrow) Invocation{argc, argv});
  if (!invocation) show_error(nullptr, text::kInvocationNoMemory);
  return invocation;
}

uint32_t run_invocation(const Invocation& invocation, RunBody body) {
  set_output_hooks(console_out, console_out, console_err);
  SettingsPtr run = parse_command_line(invocation.argc, invocation.argv);
  if (!run) return kNoSettings;
  return body(*run);
}

int run_program(int argc, wchar_t** argv) {
  InvocationPtr invocation = make_invocation(argc, argv);
  uint32_t result = invocation ? run_invocation(*invocation, engine_run) : kNoInvocation;
  return result == 0 ? 0 : 1;
}

}  // namespace mailmorph
