// notifyclient_testservice: the test notification service as a program.
//
//   notifyclient_testservice [--local PATH] [--tcp] [--host ADDR] [--port N] [--endpoint-mapper]
//                            [--endpoint-mapper-port N] [--max-frag N] [--response-chunk N] [--no-record]
//                            [--pingpong REQUEST_BYTES RESPONSE_BYTES]
//
// Prints "ready <tcp port> <endpoint mapper port>" once it listens, then reads control lines on
// standard input until it ends:
//   result <opnum> <value>      answer <opnum> with <value> from now on
//   misbehave <kind> <count>    misbehave for the next <count> calls (drop, fault, silent, garbage,
//                               truncated, wrong-call-id, wrong-context-id, wrong-type, short-body,
//                               oversized, bind-nak)
//   requests                    print "request <opnum> <hex body>" per recorded call, then "end"
// With --pingpong it is instead a plain socket peer that answers each REQUEST_BYTES-byte message with
// RESPONSE_BYTES bytes: the benchmark's baseline.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testservice/service.h"

namespace {

using notifyclient::testservice::Misbehaviour;
using notifyclient::testservice::Options;
using notifyclient::testservice::Service;

bool read_exact(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The baseline peer: a plain request/response exchange of fixed sizes, one thread per connection.
int run_pingpong(const Options& o, size_t request, size_t response) {
  int fd;
  uint16_t port = 0;
  if (!o.local_path.empty()) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, o.local_path.c_str(), sizeof sa.sun_path - 1);
    ::unlink(o.local_path.c_str());
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return 1;
  } else {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(o.tcp_port);
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return 1;
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ::listen(fd, 64);
  std::printf("ready %u 0\n", port);
  std::fflush(stdout);
  std::thread control([] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    if (!std::cin) _exit(0);  // standard input closed: the run is over
  });
  control.detach();
  for (;;) {
    int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) continue;
    int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread([c, request, response] {
      std::vector<uint8_t> in(request), out(response, 0);
      while (read_exact(c, in.data(), in.size()))
        if (::send(c, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) break;
      ::close(c);
    }).detach();
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  size_t ping_request = 0, ping_response = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--local")
      o.local_path = next();
    else if (a == "--tcp")
      o.tcp = true;
    else if (a == "--host")
      o.host = next();
    else if (a == "--port")
      o.tcp_port = static_cast<uint16_t>(std::stoi(next()));
    else if (a == "--endpoint-mapper")
      o.endpoint_mapper = true;
    else if (a == "--endpoint-mapper-port")
      o.endpoint_mapper_port = static_cast<uint16_t>(std::stoi(next()));
    else if (a == "--max-frag")
      o.max_recv_frag = static_cast<uint16_t>(std::stoi(next()));
    else if (a == "--response-chunk")
      o.response_chunk = std::stoul(next());
    else if (a == "--no-record")
      o.record = false;
    else if (a == "--pingpong") {
      ping_request = std::stoul(next());
      ping_response = std::stoul(next());
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (ping_request > 0) return run_pingpong(o, ping_request, ping_response);

  Service service(o);
  std::printf("ready %u %u\n", service.tcp_port(), service.endpoint_mapper_port());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "result") {
      int opnum;
      int32_t value;
      in >> opnum >> value;
      service.script(static_cast<uint16_t>(opnum), {value, {}});
    } else if (command == "misbehave") {
      std::string kind;
      int count = 0;
      in >> kind >> count;
      Misbehaviour m;
      if (parse_misbehaviour(kind, m)) service.misbehave(m, count);
    } else if (command == "requests") {
      for (const auto& r : service.requests()) {
        std::printf("request %u ", r.opnum);
        for (uint8_t b : r.body)
          std::printf("%02x", b);
        std::printf("\n");
      }
      std::printf("end\n");
      std::fflush(stdout);
    }
  }
  service.stop();
  return 0;
}
