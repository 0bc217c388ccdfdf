// The stand-in trace service: one trace file for the process, named by TRACESVC_FILE.
#include "tracesvc.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr char kFileVariable[] = "TRACESVC_FILE";

struct Service {
  std::mutex mutex;
  std::string path;  // the trace file of every handle handed out
  std::uint32_t last_handle = 0;
};

Service& service() {
  static Service s;
  return s;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

extern "C" {

int32_t JWtrc_InitTrace(const char16_t* module, int32_t, int32_t, int32_t, uint32_t* handle) {
  if (module == nullptr || handle == nullptr) return 1;
  *handle = 0;
  // A setuid or setcap program must not append to whatever file its caller names.
  const char* path = secure_getenv(kFileVariable);
  if (path == nullptr || *path == '\0') return 1;
  Service& s = service();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.path = path;
  if (++s.last_handle == 0) ++s.last_handle;
  *handle = s.last_handle;
  return 0;
}

int32_t JWtrc_TraceText(uint32_t handle, int32_t, int32_t, uint16_t, int32_t, const char* text) {
  if (handle == 0 || text == nullptr) return 1;
  Service& s = service();
  std::lock_guard<std::mutex> hold(s.mutex);
  if (s.path.empty()) return 1;
  // Without blocking: a pipe that nobody reads (or a full one) loses the line instead of holding up
  // the traced program, which may be in its library's load.
  const int fd =
      ::open(s.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return 1;
  std::string line(text);
  line += '\n';
  const bool written = write_all(fd, line.data(), line.size());
  ::close(fd);
  return written ? 0 : 1;
}

int32_t JWtrc_EndTrace(const char16_t* module, uint32_t* handle) {
  if (module == nullptr || handle == nullptr) return 1;
  *handle = 0;
  return 0;
}

}  // extern "C"
