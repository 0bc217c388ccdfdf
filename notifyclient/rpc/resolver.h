#pragma once
// Name resolution that ends at the caller's deadline, whatever the name servers do. Throws
// rpc::Error (kStatusServerUnavailable, step resolve) when the name resolves to no IP address, the
// resolver fails, or the deadline passes first.
#include <string>
#include <vector>

#include "rpc/socket.h"

namespace notifyclient::rpc {

// Once per process, before any thread resolves (the library's load hook).
void init_resolver();

// The IPv4 and IPv6 addresses of `host` from the hosts file and the name servers of resolv.conf, or
// the numeric address itself.
std::vector<NetAddress> resolve_host(const std::string& host, Deadline deadline);

}  // namespace notifyclient::rpc
