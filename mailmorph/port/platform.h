// The platform contract of mailmorph: everything the program needs from the operating system.
// The core includes this header only; platform_linux.cc is the implementation.
//
// Failures: a call that can fail throws port::Error, which carries the errno number of the
// failure; each call below says which numbers. A call marked "Never throws" cannot fail (running
// out of memory aside, which is std::bad_alloc everywhere). Nothing here keeps a last error.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mailmorph::port {

class Error : public std::exception {
 public:
  explicit Error(int number) : number_(number) {}
  int number() const { return number_; }
  const char* what() const noexcept override { return "mailmorph::port::Error"; }

 private:
  int number_;
};

inline constexpr wchar_t kPathSeparator = L'/';

// --- Process -------------------------------------------------------------------------------------

// Makes descriptors 0, 1 and 2 open (on /dev/null where they are not), so that no file the
// program opens later becomes one of them, and ignores SIGPIPE, so that a closed pipe on the
// console is a failed write instead of the end of the process. Never throws.
void prepare_process();

// The count of processors this process may run on; at least 1. Never throws.
unsigned processor_count();

// The value of an environment variable, or none. Never throws.
std::optional<std::string> environment(const char* name);

// How many more descriptors the process may open now: its soft limit less those open; UINT_MAX
// without a limit. Never throws.
unsigned descriptors_left();

// Gives the memory the allocator keeps free back to the system: a worker process that served a
// large entry would otherwise keep its peak for the rest of the run. Never throws.
void release_free_memory();

// --- Text conversion -----------------------------------------------------------------------------
// Bytes that are not valid UTF-8 decode to U+DC80..U+DCFF (one per byte) and encode back to the
// same byte, so any file name the kernel hands out survives a round trip exactly.

// Decodes a NUL-terminated UTF-8 text. Returns the count of wide characters with the terminator;
// when `out` is not empty it must hold that many and receives the text.
// Throws Error: EINVAL for a null text, ENOBUFS when `out` is too small.
size_t utf8_to_wide(const char* text, std::span<wchar_t> out);

// Encodes a NUL-terminated wide text; the mirror of utf8_to_wide.
// Throws Error: EINVAL for a null text, EILSEQ for a surrogate outside the escape range or a value
// beyond U+10FFFF, ENOBUFS when `out` is too small.
size_t wide_to_utf8(const wchar_t* text, std::span<char> out);

// Encoding for the console and the log: always valid UTF-8; escaped bytes and anything else
// without an encoding become U+FFFD. Never throws.
std::string wide_to_output_bytes(std::wstring_view text);

// --- Formatting ----------------------------------------------------------------------------------
// Count of characters the format gives with the arguments.
// REQUIRES: wide formats take wide strings only (%ls), never %s.
// Throws Error with the number the runtime gave (EILSEQ, EOVERFLOW, ENOMEM, ...).
int measure_vwprintf(const wchar_t* format, va_list args);
int measure_vprintf(const char* format, va_list args);

// --- Error texts ---------------------------------------------------------------------------------
// The system's English text for an error code, ended by "\n".
// Throws Error(EINVAL) when the system has no text for the code.
std::wstring system_message(uint32_t code);

// The runtime library's narrow description of an error number. Never throws.
const char* runtime_error_text(int number);

// --- Clock ---------------------------------------------------------------------------------------
struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
// Never throws.
LocalTime local_time();

// --- Directory enumeration -----------------------------------------------------------------------
struct DirEntry {
  std::wstring name;  // the entry's own name, decoded losslessly
  // The directory said the entry is a regular file (when it says nothing, this is false). It may
  // have been replaced since.
  bool listed_regular = false;
};

// What a step of an enumeration found.
enum class WalkStep { kEntry, kEnd };

// The entries of one directory, "." and ".." first, the others in byte order of their names.
class DirEnumeration {
 public:
  // Reads the directory named by `pattern` (a directory followed by "/*").
  // Throws Error with the number of the failed opendir or readdir.
  static DirEnumeration open(std::wstring_view pattern);

  // Moves to the next entry (the first one on the first call): kEntry with current() set, or
  // kEnd once every entry was handed out. Never throws.
  WalkStep next();
  // REQUIRES: the last next() gave kEntry.
  const DirEntry& current() const { return current_; }

 private:
  DirEnumeration() = default;

  std::string names_;              // every entry in readdir order: its kind as listed, its name, a NUL
  std::vector<uint32_t> offsets_;  // into names_, in visiting order
  size_t position_ = 0;            // of the next entry to hand out
  DirEntry current_;
};

// --- Files ---------------------------------------------------------------------------------------

// The log file.
class OutputFile {
 public:
  // Creates or empties the file. Throws Error with the number of the failed open (EILSEQ for a
  // path without an encoding).
  static std::unique_ptr<OutputFile> open_for_writing(std::wstring_view path);
  virtual ~OutputFile() = default;
  // Throws Error with the number of the failed write.
  virtual void write(std::string_view bytes) = 0;
  // Throws Error with the number of the failed flush.
  virtual void flush() = 0;
};

// Writes bytes to standard output or standard error (the same streams argtable2 writes to). Once a
// write to a stream has failed (a closed pipe, a full disk) nothing more is written to it. Never
// throws.
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

// The whole content of an input file, read as the bytes it holds (never decompressed); none when
// the entry is not a regular file, which is then not opened for reading (a named pipe would block).
// `path` is in bytes. Throws Error with the number of the failed stat, open or read.
// With `listed_regular` the entry is opened without looking at it first: the open does not wait
// on a named pipe either, and what was opened is checked.
std::optional<std::string> read_regular_file(const std::string& path, bool listed_regular = false);

// The whole content of a file of any kind (a pipe or a named pipe too, read until its writer
// closes it), for files that are read once and then parsed from memory. `path` is in bytes.
// Throws Error with the number of the failed open or read, or EFBIG past `most` bytes.
std::string read_whole_file(const std::string& path, size_t most);

// True for a name that only a result being saved can have (see PendingFile). Never throws.
bool is_pending_file_name(std::wstring_view name);

// A result file that appears under its final name only when it is complete. It is written as an
// unnamed file in the target's directory and linked into place on commit, so a process that dies
// before leaves nothing behind. Where the file system has no unnamed files, a named temporary file
// (is_pending_file_name) is used and renamed on commit.
class PendingFile {
 public:
  // `final_path` is the file's name in bytes. Throws Error with the number of the failed open.
  static std::unique_ptr<PendingFile> create(const std::string& final_path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int descriptor() const { return fd_; }
  // Appends bytes. Throws Error with the number of the failed write, read at the failure itself.
  void write(std::string_view bytes);
  // Puts the file in place, replacing a file of that name. Throws Error with the number of the
  // failed call; the file is then discarded.
  void commit();

  // What a pending file is made of, so that another process can put it in place: the caller owns
  // the descriptor, and the temporary name when there is one. Never throws.
  struct Parts {
    int fd = -1;
    std::string temp;  // empty for an unnamed file
    std::string final_path;
  };
  Parts release();
  // A pending file from parts that another process released.
  static std::unique_ptr<PendingFile> adopt(Parts parts);

 private:
  PendingFile(int fd, std::string temp, std::string final_path)
      : fd_(fd), temp_(std::move(temp)), final_(std::move(final_path)) {}
  void discard();
  int fd_;
  std::string temp_;  // empty for an unnamed file
  std::string final_;
};

}  // namespace mailmorph::port
