// Linux implementation of the platform contract.
#include "port/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <random>

#include "port/sys.h"

// jemalloc's control call, where jemalloc is the allocator; null otherwise.
extern "C" int mallctl(const char* name, void* old_value, size_t* old_size, void* new_value, size_t new_size)
    __attribute__((weak));

namespace mailmorph::port {
namespace {

[[noreturn]] void fail(int number) {
  throw Error(number);
}

// --- UTF-8 ---------------------------------------------------------------------------------------

constexpr char32_t kEscapeBase = 0xDC00;  // undecodable byte b becomes kEscapeBase + b (b >= 0x80)

bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Decodes one well-formed sequence at `s`; returns its length, or 0 when the bytes there are not
// well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
size_t decode_sequence(const unsigned char* s, char32_t& out) {
  unsigned char c = s[0];
  if (c < 0x80) {
    out = c;
    return 1;
  }
  size_t length;
  char32_t value, minimum;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, value = c & 0x1F, minimum = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, value = c & 0x0F, minimum = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, value = c & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (!is_continuation(s[i])) return 0;  // also stops at the terminator
    value = (value << 6) | (s[i] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

// Appends the encoding of `c`; false when it has none.
template <typename Sink>
bool encode_char(char32_t c, Sink&& put) {
  if (c < 0x80) {
    put(static_cast<char>(c));
  } else if (c < 0x800) {
    put(static_cast<char>(0xC0 | (c >> 6)));
    put(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    if (c < kEscapeBase + 0x80 || c > kEscapeBase + 0xFF) return false;
    put(static_cast<char>(c - kEscapeBase));
  } else if (c < 0x10000) {
    put(static_cast<char>(0xE0 | (c >> 12)));
    put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    put(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    put(static_cast<char>(0xF0 | (c >> 18)));
    put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    put(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    return false;
  }
  return true;
}

std::wstring decode_bytes(std::string_view bytes) {
  std::string copy(bytes);
  std::wstring wide(copy.size() + 1, L'\0');
  size_t n = utf8_to_wide(copy.c_str(), wide);
  wide.resize(n - 1);
  return wide;
}

// Lossless bytes of a wide path; throws EILSEQ when the path has no encoding.
std::string encode_path(std::wstring_view path) {
  std::string bytes;
  for (wchar_t c : path) {
    if (c == L'\0' || !encode_char(static_cast<char32_t>(c), [&](char b) { bytes.push_back(b); })) {
      fail(EILSEQ);
    }
  }
  return bytes;
}

// --- Files ---------------------------------------------------------------------------------------

class StdioFile final : public OutputFile {
 public:
  explicit StdioFile(FILE* f) : f_(f) {}
  ~StdioFile() override { std::fclose(f_); }
  void write(std::string_view bytes) override {
    errno = 0;
    if (sys::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size()) fail(errno != 0 ? errno : EIO);
  }
  void flush() override {
    if (std::fflush(f_) != 0) fail(errno);
  }

 private:
  FILE* f_;
};

// "." and ".." come first, then plain byte order.
bool entry_before(std::string_view a, std::string_view b) {
  auto rank = [](std::string_view s) { return s == "." ? 0 : s == ".." ? 1 : 2; };
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb;
  return a < b;  // compares as unsigned char
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// A console stream that stops taking text after its first failed write.
class ConsoleStream {
 public:
  explicit ConsoleStream(FILE* f) : f_(f) {}
  void write(std::string_view bytes) {
    if (broken_) return;
    // Only the thread that replays entries writes the console, so the stream's lock is not taken.
    if (fwrite_unlocked(bytes.data(), 1, bytes.size(), f_) != bytes.size() || ferror_unlocked(f_))
      broken_ = true;
  }
  void flush() {
    if (!broken_ && std::fflush(f_) != 0) broken_ = true;
  }

 private:
  FILE* f_;
  bool broken_ = false;
};

ConsoleStream& console_out() {
  static ConsoleStream stream(stdout);
  return stream;
}
ConsoleStream& console_err() {
  static ConsoleStream stream(stderr);
  return stream;
}

constexpr std::string_view kPendingPrefix = ".mailmorph-";
constexpr size_t kPendingSuffix = 6;
constexpr char kPendingAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Counts the forks this process made copies by, so that each worker process draws other names.
std::atomic<unsigned> g_forks{0};
[[maybe_unused]] const bool g_fork_counted = [] {
  return pthread_atfork(nullptr, nullptr, [] { ++g_forks; }) == 0;
}();

std::string pending_name(const std::string& directory) {
  static thread_local std::mt19937 random(std::random_device{}());
  static thread_local unsigned seeded_at = 0;
  if (unsigned forks = g_forks.load(std::memory_order_relaxed); forks != seeded_at) {
    random.seed(std::random_device{}());
    seeded_at = forks;
  }
  std::uniform_int_distribution<size_t> pick(0, sizeof kPendingAlphabet - 2);
  std::string name = directory + "/" + std::string(kPendingPrefix);
  for (size_t i = 0; i < kPendingSuffix; ++i)
    name += kPendingAlphabet[pick(random)];
  return name;
}

// Gives a link to the unnamed file `fd` the name `path`; false when the name is taken.
bool link_unnamed(int fd, const std::string& path) {
  // Linked by its descriptor where the kernel lets any opener do so (Linux 6.10 on), which skips
  // the walk through /proc; older kernels want a capability for it and refuse with ENOENT.
  if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) fail(errno);
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) fail(errno);
  return false;
}

}  // namespace

void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the one that is missing.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) close(null);
  }
  signal(SIGPIPE, SIG_IGN);
  // A console that is a regular file takes large writes; a terminal or a pipe keeps the usual
  // buffering, so that someone watching sees lines as they come.
  struct stat out {};
  if (fstat(1, &out) == 0 && S_ISREG(out.st_mode)) std::setvbuf(stdout, nullptr, _IOFBF, size_t{64} << 10);
}

void release_free_memory() {
  // All arenas: jemalloc's index for them (MALLCTL_ARENAS_ALL).
  if (mallctl != nullptr) {
    mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
    return;
  }
  malloc_trim(0);
}

unsigned processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

unsigned descriptors_left() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT_MAX;
  const rlim_t soft = std::min<rlim_t>(limit.rlim_cur, UINT_MAX);
  rlim_t open = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr)
      ++open;
    closedir(fds);
    open = open >= 3 ? open - 3 : 0;  // ".", ".." and the listing's own descriptor
  } else {
    // No /proc: the descriptors are tried one by one.
    for (rlim_t fd = 0; fd < soft && fd < 65536; ++fd)
      if (fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
  }
  return open < soft ? static_cast<unsigned>(soft - open) : 0;
}

size_t utf8_to_wide(const char* text, std::span<wchar_t> out) {
  if (text == nullptr) fail(EINVAL);
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t count = 0;
  while (true) {
    char32_t c;
    size_t used = decode_sequence(s, c);
    if (used == 0) c = kEscapeBase + *s, used = 1;
    if (!out.empty()) {
      if (count >= out.size()) fail(ENOBUFS);
      out[count] = static_cast<wchar_t>(c);
    }
    ++count;
    if (c == 0) return count;
    s += used;
  }
}

size_t wide_to_utf8(const wchar_t* text, std::span<char> out) {
  if (text == nullptr) fail(EINVAL);
  size_t count = 0;
  bool room = true;
  auto put = [&](char b) {
    if (!out.empty()) {
      if (count >= out.size())
        room = false;
      else
        out[count] = b;
    }
    ++count;
  };
  for (const wchar_t* p = text;; ++p) {
    if (!encode_char(static_cast<char32_t>(*p), put)) fail(EILSEQ);
    if (!room) fail(ENOBUFS);
    if (*p == L'\0') return count;
  }
}

std::string wide_to_output_bytes(std::wstring_view text) {
  // Nearly every text is ASCII throughout: that run is copied without the per-character encoder.
  size_t ascii = 0;
  while (ascii < text.size() && static_cast<std::uint32_t>(text[ascii]) < 0x80)
    ++ascii;
  std::string bytes(ascii, '\0');
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(ascii), bytes.begin());
  if (ascii == text.size()) return bytes;
  bytes.reserve(text.size() + 16);
  auto put = [&](char b) { bytes.push_back(b); };
  for (wchar_t c : text.substr(ascii)) {
    // An escaped byte would make the output invalid UTF-8, so it is shown as U+FFFD too.
    bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    if (surrogate || !encode_char(static_cast<char32_t>(c), put)) encode_char(U'\uFFFD', put);
  }
  return bytes;
}

int measure_vwprintf(const wchar_t* format, va_list args) {
  // vswprintf cannot measure, so the text is formatted into a wide memory stream and counted.
  wchar_t* buffer = nullptr;
  size_t size = 0;
  FILE* stream = sys::open_wmemstream(&buffer, &size);
  if (stream == nullptr) fail(errno);
  va_list copy;
  va_copy(copy, args);
  int n = std::vfwprintf(stream, format, copy);
  int number = errno;
  va_end(copy);
  std::fclose(stream);
  std::free(buffer);
  if (n < 0) fail(number);
  return n;
}

int measure_vprintf(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) fail(errno);
  return n;
}

std::wstring system_message(uint32_t code) {
  const char* text = strerrordesc_np(static_cast<int>(code));
  if (text == nullptr) fail(EINVAL);
  return decode_bytes(text) + L"\n";
}

const char* runtime_error_text(int number) {
  // strerror_l gives a text of its own per call site and locale, safe beside other threads.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strerror_l(number, c_locale);
}

LocalTime local_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The log asks many times a second; the calendar parts of one second are worked out once.
  thread_local time_t last_second = -1;
  thread_local tm parts{};
  if (now.tv_sec != last_second) {
    localtime_r(&now.tv_sec, &parts);
    last_second = now.tv_sec;
  }
  return {parts.tm_year + 1900,
          parts.tm_mon + 1,
          parts.tm_mday,
          parts.tm_hour,
          parts.tm_min,
          parts.tm_sec,
          static_cast<int>(now.tv_nsec / 1000000)};
}

DirEnumeration DirEnumeration::open(std::wstring_view pattern) {
  std::wstring_view dir = pattern;
  if (dir.size() >= 2 && dir.substr(dir.size() - 2) == L"/*") dir.remove_suffix(2);
  std::string bytes = encode_path(dir);
  std::unique_ptr<DIR, DirCloser> handle(opendir(bytes.c_str()));
  if (!handle) fail(errno);

  // The names are kept as bytes in one buffer and decoded one at a time, so a large directory
  // costs its names' bytes and one offset each; sorting needs them all.
  DirEnumeration enumeration;
  while (true) {
    errno = 0;
    dirent* entry = readdir(handle.get());
    if (entry == nullptr) {
      if (errno != 0) fail(errno);
      break;
    }
    enumeration.offsets_.push_back(static_cast<uint32_t>(enumeration.names_.size()));
    enumeration.names_.push_back(entry->d_type == DT_REG ? 'r' : '?');
    enumeration.names_.append(entry->d_name).push_back('\0');
  }
  enumeration.offsets_.shrink_to_fit();
  enumeration.names_.shrink_to_fit();
  const char* base = enumeration.names_.data();
  std::sort(enumeration.offsets_.begin(), enumeration.offsets_.end(),
            [base](uint32_t a, uint32_t b) { return entry_before(base + a + 1, base + b + 1); });
  return enumeration;
}

WalkStep DirEnumeration::next() {
  if (position_ >= offsets_.size()) return WalkStep::kEnd;
  const char* listed = names_.data() + offsets_[position_];
  current_.listed_regular = listed[0] == 'r';
  current_.name = decode_bytes(listed + 1);
  ++position_;
  return WalkStep::kEntry;
}

std::unique_ptr<OutputFile> OutputFile::open_for_writing(std::wstring_view path) {
  std::string bytes = encode_path(path);
  FILE* f = std::fopen(bytes.c_str(), "we");
  if (f == nullptr) fail(errno);
  // A log line is about 100 bytes: a buffer of 64 KiB writes a few hundred lines per call.
  std::setvbuf(f, nullptr, _IOFBF, size_t{64} << 10);
  return std::make_unique<StdioFile>(f);
}

void write_stdout(std::string_view bytes) {
  console_out().write(bytes);
}
void write_stderr(std::string_view bytes) {
  // Keeps the order of the two streams when both go to one file or pipe.
  console_out().flush();
  console_err().write(bytes);
}

std::optional<std::string> read_regular_file(const std::string& path, bool listed_regular) {
  struct stat info {};
  // Opening a device can have effects of its own, so an entry not listed as a regular file is
  // looked at before it is opened.
  if (!listed_regular) {
    if (stat(path.c_str(), &info) != 0) fail(errno);
    if (!S_ISREG(info.st_mode)) return std::nullopt;
  }
  // O_NONBLOCK: should the entry have become a pipe since, the open does not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail(errno);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (fstat(fd, &info) != 0) fail(errno);
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  // What another process appends after the open is not part of this run: the file is read up to
  // the size it had then, or to its end if it shrank.
  const auto size = static_cast<size_t>(info.st_size);
  std::string bytes(size, '\0');
  size_t filled = 0;
  while (filled < size) {
    ssize_t n = sys::read(fd, bytes.data() + filled, size - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

std::string read_whole_file(const std::string& path, size_t most) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail(errno);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<size_t>(n) > most) fail(EFBIG);
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

bool is_pending_file_name(std::wstring_view name) {
  if (name.size() != kPendingPrefix.size() + kPendingSuffix) return false;
  for (size_t i = 0; i < kPendingPrefix.size(); ++i)
    if (name[i] != static_cast<wchar_t>(kPendingPrefix[i])) return false;
  return std::all_of(name.begin() + kPendingPrefix.size(), name.end(), [](wchar_t c) {
    return c < 0x80 && std::strchr(kPendingAlphabet, static_cast<char>(c)) != nullptr;
  });
}

std::unique_ptr<PendingFile> PendingFile::create(const std::string& final_path) {
  std::string directory = directory_of(final_path);
  // The usual permissions of a new file; the kernel applies the umask.
  const mode_t mode = 0666;
  int fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) return std::unique_ptr<PendingFile>(new PendingFile(fd, {}, final_path));
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(errno);
  // No unnamed files here: a named one, created exclusively.
  for (int attempt = 0;; ++attempt) {
    std::string temp = pending_name(directory);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return std::unique_ptr<PendingFile>(new PendingFile(fd, std::move(temp), final_path));
    if (errno != EEXIST || attempt == 100) fail(errno);
  }
}

PendingFile::~PendingFile() {
  discard();
}

void PendingFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

void PendingFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

PendingFile::Parts PendingFile::release() {
  Parts parts{fd_, std::move(temp_), std::move(final_)};
  fd_ = -1;
  temp_.clear();
  return parts;
}

std::unique_ptr<PendingFile> PendingFile::adopt(Parts parts) {
  return std::unique_ptr<PendingFile>(
      new PendingFile(parts.fd, std::move(parts.temp), std::move(parts.final_path)));
}

void PendingFile::commit() {
  try {
    if (temp_.empty() && !link_unnamed(fd_, final_)) {
      // The name is taken: link under a temporary name beside it and rename that over it.
      for (int attempt = 0; temp_.empty(); ++attempt) {
        std::string temp = pending_name(directory_of(final_));
        if (link_unnamed(fd_, temp))
          temp_ = std::move(temp);
        else if (attempt == 100)
          fail(EEXIST);
      }
    }
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) fail(errno);
    if (!temp_.empty() && std::rename(temp_.c_str(), final_.c_str()) != 0) fail(errno);
    temp_.clear();
  } catch (const Error&) {
    discard();
    throw;
  }
}

}  // namespace mailmorph::port
