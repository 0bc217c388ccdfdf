#pragma once
// The library's debug channel: with NOTIFYCLIENT_DEBUG=1 in the environment, one line on standard
// error per failed attempt, saying which export failed, where, at which step and why. Without it
// the library writes nothing. The variable is read at the first failure, so a program may set it
// before its first call (notifyctl -v does).
#include <string_view>

#include "rpc/error.h"

namespace notifyclient::debug {

bool enabled() noexcept;
// Reads the environment again at the next failure; for tests that change it.
void reset() noexcept;

// "notifyclient: <export>: attempt <n>: <step> <endpoint> [at <addresses>]: <reason>[: <system
// error>] (status <status>)". Never throws.
void failed_attempt(const char* export_name, int attempt, const rpc::Error& error) noexcept;
// A failure that is not the runtime's (no step, no endpoint known).
void failed_attempt(const char* export_name, int attempt, std::string_view reason) noexcept;

}  // namespace notifyclient::debug
