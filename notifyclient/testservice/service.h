#pragma once
// A notification service for tests and the benchmark. It serves all 43 procedures generically: it
// records every request body with its opnum and answers each procedure with the outputs and result
// scripted for it (zero outputs and result 0 unless scripted). It can be told to misbehave for the
// next N calls. For TCP it runs an endpoint mapper of its own that answers ept_map for the
// interface with the service's port.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace notifyclient::testservice {

enum class Misbehaviour {
  kNone,
  kDrop,            // close the connection instead of answering
  kFault,           // answer with a fault PDU
  kSilent,          // never answer (until the service stops)
  kGarbage,         // answer with bytes that are no PDU
  kTruncated,       // send part of the response, then close
  kWrongCallId,     // a well-formed response to another call id
  kWrongContextId,  // a well-formed response on a presentation context the client never bound
  kWrongType,       // a bind_ack where the response belongs
  kShortBody,       // a response body without its result
  kOversized,       // a header whose fragment length exceeds what the client accepts
  kBindNak,         // refuse the next binds (counted per bind, not per call)
};
// Names as the program's control lines spell them: drop, fault, silent, garbage, truncated, ...
bool parse_misbehaviour(const std::string& name, Misbehaviour& out);

struct Options {
  std::string local_path;  // Unix socket to serve on; empty for none
  bool tcp = false;
  std::string host = "127.0.0.1";  // numeric IPv4 or IPv6 address to listen on
  uint16_t tcp_port = 0;           // 0: any free port
  bool endpoint_mapper = false;
  uint16_t endpoint_mapper_port = 0;  // 0: any free port; 135 inside a test's own network namespace
  uint16_t max_recv_frag = 5840;      // announced in bind_ack; the client fragments requests to it
  size_t response_chunk = 0;          // stub bytes per response fragment; 0: one fragment if it fits
  bool big_endian = false;            // answer in big-endian representation
  int hold_until_concurrent = 0;      // hold each call until this many are in progress (at most 5 s)
  bool record = true;                 // keep every request (the benchmark turns it off)
};

struct Recorded {
  uint16_t opnum;
  std::vector<uint8_t> body;
};

struct Scripted {
  int32_t result = 0;
  std::vector<uint8_t> outputs;  // as sent, fitted to the procedure's output size with zero bytes
};

class Service {
 public:
  // Starts listening at once; throws std::runtime_error when a listener cannot be made.
  explicit Service(Options options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  uint16_t tcp_port() const { return tcp_port_; }
  uint16_t endpoint_mapper_port() const { return epm_port_; }

  void script(uint16_t opnum, Scripted reply);
  void misbehave(Misbehaviour kind, int count);
  std::vector<Recorded> requests();
  int endpoint_mapper_requests();
  int connections_accepted() const { return accepted_.load(); }
  int request_fragments() const { return fragments_.load(); }
  int peak_concurrent_calls() const { return peak_.load(); }
  // Threads of connections not yet joined.
  int connection_threads();
  void stop();

 private:
  struct Listener {
    int fd = -1;
    bool endpoint_mapper = false;
    std::string secondary_address;
  };
  void listen_loop();
  void serve(int fd, const Listener& listener);
  bool serve_request(int fd, uint32_t call_id, uint16_t opnum, std::vector<uint8_t> body,
                     uint16_t client_recv);
  void send_response(int fd, uint32_t call_id, const std::vector<uint8_t>& stub, uint16_t client_recv,
                     bool big_endian);
  Misbehaviour take_misbehaviour_locked(bool bind);
  void hold_for_concurrency();

  Options options_;
  std::vector<Listener> listeners_;
  uint16_t tcp_port_ = 0, epm_port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread listen_thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0}, in_progress_{0}, peak_{0}, fragments_{0};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_mutex scripts_mutex_;
  std::map<uint16_t, Scripted> scripts_;
  Misbehaviour misbehaviour_ = Misbehaviour::kNone;
  std::atomic<int> misbehaviour_left_{0};  // read without the lock on the fast path
  std::vector<Recorded> requests_;
  int epm_requests_ = 0;
  std::vector<int> connection_fds_;
  // Each connection's thread, by a number of its own; a thread that ends puts its number in
  // finished_, and the listener joins those before each accept.
  std::map<uint64_t, std::thread> connection_threads_;
  std::vector<uint64_t> finished_;
  uint64_t next_connection_ = 0;
  void reap_finished();
};

}  // namespace notifyclient::testservice
