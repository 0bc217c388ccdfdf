// notifyctl: makes one call of the notification service's interface from the command line and
// prints its result and outputs, as text or as JSON.
//
// Exit status: 0 once the call was made (whatever its result), 1 when the service was unreachable
// (55006), 2 for a wrong or missing argument, 3 when the output could not be written.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "notifyclient.h"
#include "tools/call_table.h"

namespace {

using notifyclient::tools::ArgForm;
using notifyclient::tools::CallEntry;
using notifyclient::tools::Outcome;
using notifyclient::tools::Output;

// What the program prints besides the values themselves.
constexpr char kDescription[] = "notifyctl: makes one call of the notification service and prints its result";
constexpr char kFooter[] =
    "Values: GUIDs as text (01234567-89ab-cdef-0123-456789abcdef); integers in decimal or 0x hexadecimal;\n"
    "records as hexadecimal digits or @file, shorter contents padded with zero bytes.\n"
    "Without --host the service on this machine is called; -v says why a call failed. Exit status:\n"
    "0 once the call was made, 1 when the service was unreachable, 2 for a wrong or missing argument,\n"
    "3 when the output could not be written.\n"
    "'notifyctl help CALL' shows one call.";
constexpr char kUnreachable[] =
    "notifyctl: the notification service is unreachable (55006); is it running, and are --host and --spx "
    "right?";
constexpr char kAskWhy[] = " (-v says why)";
constexpr char kNoSuchCall[] = ": no such call (notifyctl --help lists them)";
constexpr char kNoSuchOption[] = ": no such option (notifyctl --help lists them)";
constexpr char kProgram[] = "notifyctl";
constexpr char kDebugVariable[] = "NOTIFYCLIENT_DEBUG";
// The library's address buffer holds 127 UTF-16 units and a terminator.
constexpr size_t kMaxHostUnits = 127;
constexpr int kExitUnreachable = 1;
constexpr int kExitUsage = 2;
constexpr int kExitOutput = 3;

// Every complaint about the command line, in one form.
int usage_error(const std::string& what) {
  std::cerr << kProgram << ": " << what << "\n";
  return kExitUsage;
}

// The program's own options; a word that begins with a dash and a letter and is none of them is an
// unknown option, wherever it stands (a dash and a digit is a negative number).
bool is_known_option(const std::string& word) {
  static const char* const known[] = {"--host",    "--spx",     "--json", "-v",
                                      "--verbose", "--version", "-h",     "--help"};
  for (const char* k : known)
    if (word == k) return true;
  return word.rfind("--host=", 0) == 0;
}
const char* unknown_option(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--") return nullptr;
    if (word == "--host") ++i;
    if (word.size() < 2 || word[0] != '-' || std::isdigit(static_cast<unsigned char>(word[1]))) continue;
    if (!is_known_option(word)) return argv[i];
  }
  return nullptr;
}

// Flushes standard output; false, with a line on standard error, when it could not be written.
bool output_written() {
  std::cout.flush();
  if (std::cout) return true;
  int e = errno;
  std::cerr << kProgram << ": cannot write the output" << (e ? std::string(": ") + std::strerror(e) : "")
            << "\n";
  return false;
}

std::string synopsis(const CallEntry& call) {
  std::string s;
  for (const ArgForm& a : call.args)
    s += std::string(s.empty() ? "" : " ") + a.name;
  return s;
}

std::u16string utf16_host(const std::string& host) {
  try {
    return notifyclient::tools::utf8_to_utf16(host);
  } catch (const notifyclient::tools::ValueError& e) {
    throw CLI::ValidationError("--host", e.what());
  }
}

// After 55006 the library wrote no outputs: only the result is printed, so that nothing looks like
// service data.
void print_text(const Outcome& o) {
  std::cout << "result: " << o.result << "\n";
  if (o.result == NOTIFYCLIENT_ERR_NO_SERVICE) return;
  for (const auto& [name, value] : o.outputs) {
    std::cout << name << ": ";
    if (auto* i = std::get_if<int64_t>(&value)) {
      std::cout << *i;
    } else if (auto* s = std::get_if<std::string>(&value)) {
      std::cout << *s;
    } else {
      const auto& list = std::get<std::vector<int64_t>>(value);
      for (size_t k = 0; k < list.size(); ++k)
        std::cout << (k ? " " : "") << list[k];
    }
    std::cout << "\n";
  }
}

void print_json(const CallEntry& call, const Outcome& o) {
  nlohmann::ordered_json out;
  out["call"] = call.name;
  out["result"] = o.result;
  if (o.result == NOTIFYCLIENT_ERR_NO_SERVICE) {
    out["outputs"] = nullptr;
    std::cout << out.dump() << "\n";
    return;
  }
  out["outputs"] = nlohmann::ordered_json::object();
  for (const auto& [name, value] : o.outputs)
    std::visit([&, n = name](const auto& v) { out["outputs"][n] = v; }, value);
  std::cout << out.dump() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{kDescription, kProgram};
  app.footer(kFooter);
  app.require_subcommand(1);
  app.fallthrough();
  std::string host;
  bool spx = false, json = false, verbose = false;
  auto* host_option = app.add_option("--host", host, "host name or address of the service (over TCP)");
  app.add_flag("--spx", spx, "ask for SPX instead of TCP (this platform has none: the call gives 55006)")
      ->needs(host_option);
  app.add_flag("--json", json, "print the result and the outputs as one JSON object");
  app.add_flag("-v,--verbose", verbose, "say on standard error why each failed attempt of the call failed");
  app.set_version_flag("--version", std::string(kProgram) + " " + NOTIFYCTL_VERSION);

  const auto& table = notifyclient::tools::call_table();
  std::vector<std::vector<std::string>> texts(table.size());
  std::vector<CLI::App*> subcommands;
  for (size_t i = 0; i < table.size(); ++i) {
    const CallEntry& call = table[i];
    std::string title = synopsis(call);
    title += std::string(title.empty() ? "" : "  ") + "- " + call.summary;
    if (!call.outputs.empty()) {
      title += "; prints";
      for (const std::string& o : call.outputs)
        title += " " + o;
    }
    CLI::App* sub = app.add_subcommand(call.name, title);
    texts[i].resize(call.args.size());
    for (size_t k = 0; k < call.args.size(); ++k) {
      const ArgForm form = call.args[k];
      sub->add_option(form.name, texts[i][k], notifyclient::tools::describe(form))
          ->required()
          ->check(CLI::Validator(
              [form](std::string& text) -> std::string {
                try {
                  notifyclient::tools::parse_value(form, text);
                  return {};
                } catch (const notifyclient::tools::ValueError& e) {
                  return e.what();
                }
              },
              "", form.name));
    }
    subcommands.push_back(sub);
  }
  std::string help_call;
  CLI::App* help = app.add_subcommand("help", "CALL  - shows the arguments and outputs of one call");
  help->add_option("CALL", help_call, "a call's name")->required();

  if (const char* option = unknown_option(argc, argv))
    return usage_error(option + std::string(kNoSuchOption));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return output_written() ? 0 : kExitOutput;
  } catch (const CLI::CallForVersion&) {
    std::cout << app.version() << "\n";
    return output_written() ? 0 : kExitOutput;
  } catch (const CLI::ParseError& e) {
    // A word that names no call is left over, and CLI11 then only misses a subcommand.
    std::vector<std::string> left = app.remaining();
    if (app.get_subcommands().empty() && !left.empty()) return usage_error(left.front() + kNoSuchCall);
    return usage_error(e.what());
  }

  if (help->parsed()) {
    for (size_t i = 0; i < table.size(); ++i)
      if (table[i].name == help_call) {
        std::cout << subcommands[i]->help();
        return output_written() ? 0 : kExitOutput;
      }
    return usage_error("CALL: " + help_call + kNoSuchCall);
  }
  // Read by the library at its first failure, which comes after this.
  if (verbose) ::setenv(kDebugVariable, "1", 1);

  for (size_t i = 0; i < table.size(); ++i) {
    if (!subcommands[i]->parsed()) continue;
    const CallEntry& call = table[i];
    std::vector<notifyclient::tools::Value> values;
    for (size_t k = 0; k < call.args.size(); ++k)
      values.push_back(notifyclient::tools::parse_value(call.args[k], texts[i][k]));
    if (!host_option->empty()) {
      std::u16string address;
      try {
        address = utf16_host(host);
      } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
      }
      if (address.size() > kMaxHostUnits)
        return usage_error("--host: at most " + std::to_string(kMaxHostUnits) +
                           " characters (UTF-16 units), not " + std::to_string(address.size()));
      if (notifyclient_SetEnv(address.c_str(), spx ? 1 : 0) != 0) {
        Outcome failed{NOTIFYCLIENT_ERR_NO_SERVICE, {}};
        json ? print_json(call, failed) : print_text(failed);
        std::cerr << kUnreachable << (verbose ? "" : kAskWhy) << "\n";
        return output_written() ? kExitUnreachable : kExitOutput;
      }
    }
    Outcome outcome = call.invoke(values);
    json ? print_json(call, outcome) : print_text(outcome);
    if (!output_written()) return kExitOutput;
    if (outcome.result == NOTIFYCLIENT_ERR_NO_SERVICE) {
      std::cerr << kUnreachable << (verbose ? "" : kAskWhy) << "\n";
      return kExitUnreachable;
    }
    return 0;
  }
  return kExitUsage;
}
