// Finding the service: the local socket by its fixed path, or a TCP host through its endpoint mapper.
#include "rpc/epm.h"
#include "rpc/resolver.h"
#include "rpc/rpc.h"

namespace notifyclient::rpc {

std::string local_socket_path(const std::string& dir, const Uuid& interface_uuid) {
  return dir + "/" + format_uuid(interface_uuid);
}

std::string describe(const Endpoint& endpoint, const std::string& host) {
  if (endpoint.protseq == Protseq::kLocal) return endpoint.path;
  return host + ":" + std::to_string(endpoint.port);
}

namespace {

// The mapper's answer over a connected socket: the interface's port.
uint16_t ask_mapper(Socket socket, const SyntaxId& interface, const Settings& settings, Deadline deadline) {
  auto association = Association::over(std::move(socket), kEndpointMapperSyntax, settings, deadline);
  Reply reply = association->call(kEptMapOpnum, build_ept_map_request(interface), deadline);
  try {
    return parse_ept_map_response(reply.stub, reply.big_endian);
  } catch (Error& e) {
    e.at_step(Step::kResponseCheck);
    throw;
  }
}

}  // namespace

Endpoint resolve_endpoint(const Target& target, const SyntaxId& interface, const Settings& settings,
                          Deadline deadline) {
  Endpoint ep;
  ep.protseq = target.protseq;
  switch (target.protseq) {
    case Protseq::kSpx:
      throw Error(kStatusProtseqNotSupported, "no SPX on this platform", Step::kBinding);
    case Protseq::kLocal:
      ep.path = local_socket_path(
          settings.local_socket_dir.empty() ? kLocalSocketDir : settings.local_socket_dir, interface.uuid);
      return ep;
    case Protseq::kTcp:
      break;
  }
  const std::string mapper = target.address + ":" + std::to_string(settings.endpoint_mapper_port);
  std::vector<NetAddress> left;
  try {
    left = resolve_host(target.address, deadline);
  } catch (Error& e) {
    e.at_endpoint(mapper);
    throw;
  }
  // The first address whose mapper answers wins; the service is then reached there. An address
  // whose mapper accepts but fails leaves the others to try, within the same deadline.
  for (;;) {
    Connected c;
    try {
      c = connect_first(left, settings.endpoint_mapper_port, deadline,
                        std::chrono::milliseconds(settings.connect_stagger_ms));
    } catch (Error& e) {
      e.at_endpoint(mapper);
      throw;
    }
    NetAddress a = left[c.index];
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(c.index));
    try {
      ep.port = ask_mapper(std::move(c.socket), interface, settings, deadline);
      ep.addresses = {a};
      return ep;
    } catch (Error& e) {
      e.at_endpoint(mapper).at_address(a.text);
      if (left.empty() || Deadline::clock::now() >= deadline) throw;
    }
  }
}

}  // namespace notifyclient::rpc
