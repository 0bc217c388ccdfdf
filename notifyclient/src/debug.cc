#include "src/debug.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace notifyclient::debug {
namespace {

constexpr char kVariable[] = "NOTIFYCLIENT_DEBUG";
constexpr char kPrefix[] = "notifyclient: ";  // part of the debug line format

// -1 until the environment was read. An atomic rather than a static's guard, so that a fork while
// another thread reads it leaves nothing held in the child.
std::atomic<int> state{-1};

// Control characters (a host name given to notifyclient_SetEnv may hold any) are written \xNN, so
// that a line never breaks into two or forges another.
std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void write_line(const std::string& text) noexcept {
  std::string line = printable(text) + '\n';
  // One write per line, so that the lines of several threads do not interleave.
  [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

bool enabled() noexcept {
  int s = state.load(std::memory_order_relaxed);
  if (s < 0) {
    const char* value = std::getenv(kVariable);
    s = value != nullptr && std::strcmp(value, "1") == 0 ? 1 : 0;
    state.store(s, std::memory_order_relaxed);
  }
  return s == 1;
}

void reset() noexcept {
  state.store(-1, std::memory_order_relaxed);
}

void failed_attempt(const char* export_name, int attempt, const rpc::Error& error) noexcept {
  if (!enabled()) return;
  try {
    std::string line = std::string(kPrefix) + export_name + ": attempt " + std::to_string(attempt) + ": " +
                       rpc::step_name(error.step());
    if (!error.endpoint().empty()) line += " " + error.endpoint();
    if (!error.address().empty()) line += " at " + error.address();
    line += std::string(": ") + error.what();
    if (error.sys_error() != 0) line += std::string(": ") + std::strerror(error.sys_error());
    // The runtime's statuses in decimal, the service's fault codes (NCA statuses) in hexadecimal.
    char status[16];
    std::snprintf(status, sizeof status, error.status() > 0xFFFF ? "0x%08x" : "%u", error.status());
    line += std::string(" (status ") + status + ")";
    write_line(line);
  } catch (...) {
  }
}

void failed_attempt(const char* export_name, int attempt, std::string_view reason) noexcept {
  if (!enabled()) return;
  try {
    write_line(std::string(kPrefix) + export_name + ": attempt " + std::to_string(attempt) + ": " +
               std::string(reason));
  } catch (...) {
  }
}

}  // namespace notifyclient::debug
