// Feeds arbitrary bytes to everything that reads what the network sends: as the byte stream a
// client receives after it connects (bind_ack, then the response fragments of one call, then the
// procedure's outputs and result), and to the endpoint mapper's response and tower parsers.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "rpc/epm.h"
#include "rpc/rpc.h"
#include "src/invoke.h"
#include "src/procedures.h"

using namespace notifyclient;

namespace {

void as_stream(std::span<const uint8_t> data, const Procedure& procedure) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  rpc::Socket client(fds[0]);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fds[1], data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::shutdown(fds[1], SHUT_WR);  // the client sees the end instead of waiting
  rpc::Settings settings;
  settings.timeout_ms = 1000;
  try {
    rpc::Deadline deadline = rpc::deadline_after(settings.timeout_ms);
    auto association = rpc::Association::over(std::move(client), kInterface, settings, deadline);
    std::vector<uint8_t> body(24, 0x5a);
    Response response(procedure, association->call(procedure.opnum, body, deadline));
    NdrReader outputs = response.outputs();
    std::vector<uint8_t> out(procedure.outputs_size);
    outputs.chars(out);
    if (procedure.has_result) (void)response.result();
  } catch (const rpc::Error&) {
  }
  ::close(fds[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::span<const uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
    case 1:
      as_stream(rest, kProcedures[(data[0] / 4) % kProcedures.size()]);
      break;
    case 2:
      try {
        rpc::parse_ept_map_response(rest, (data[0] & 0x80) != 0);
      } catch (const rpc::Error&) {
      }
      break;
    case 3:
      try {
        rpc::parse_tower(rest);
      } catch (const rpc::Error&) {
      }
      break;
  }
  return 0;
}
