// The platform contract of mailmorph: everything the program needs from the operating system.
// The core includes this header only; platform_linux.cc is the implementation.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace port {

// Error code of the last failing call of this layer, kept until the next failure (errno numbers).
uint32_t last_error();
void set_last_error(uint32_t code);

// Code that the directory enumeration leaves when it has handed out every entry.
inline constexpr uint32_t kNoMoreEntries = 18;

inline constexpr wchar_t kPathSeparator = L'/';

// --- Text conversion -----------------------------------------------------------------------------
// Bytes that are not valid UTF-8 decode to U+DC80..U+DCFF (one per byte) and encode back to the
// same byte, so any file name the kernel hands out survives a round trip exactly.

// Decodes a NUL-terminated UTF-8 text. Returns the count of wide characters with the terminator;
// when `out` is not empty it must hold that many and receives the text. 0 on failure (null text,
// or `out` too small), with last_error set.
size_t utf8_to_wide(const char* text, std::span<wchar_t> out);

// Encodes a NUL-terminated wide text; the mirror of utf8_to_wide. Fails (0, EILSEQ) for a
// surrogate outside the escape range or a value beyond U+10FFFF.
size_t wide_to_utf8(const wchar_t* text, std::span<char> out);

// Encoding for the console and the log: always valid UTF-8; escaped bytes and anything else
// without an encoding become U+FFFD.
std::string wide_to_output_bytes(std::wstring_view text);

// --- Formatting ----------------------------------------------------------------------------------
// Count of characters the format gives with the arguments, or -1 with last_error set.
// REQUIRES: wide formats take wide strings only (%ls), never %s.
int measure_vwprintf(const wchar_t* format, va_list args);
int measure_vprintf(const char* format, va_list args);

// --- Error texts ---------------------------------------------------------------------------------
// The system's English text for an error code, ended by "\n"; none when the system has no text,
// with last_error set to the code of the failed lookup.
std::optional<std::wstring> system_message(uint32_t code);

// The runtime library's narrow description of an error number.
const char* runtime_error_text(int number);

// --- Clock ---------------------------------------------------------------------------------------
struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalTime local_time();

// --- Directory enumeration -----------------------------------------------------------------------
struct DirEntry {
  std::wstring name;  // the entry's own name, decoded losslessly
};

// The entries of one directory, "." and ".." first, the others in byte order of their names.
class DirEnumeration {
 public:
  // Starts at `pattern` (a directory followed by "/*"). None when the directory cannot be read,
  // with last_error set. An enumeration that started holds at least one entry.
  static std::optional<DirEnumeration> find_first(std::wstring_view pattern);

  const DirEntry& current() const { return current_; }
  // Moves to the next entry; false at the end, with last_error = kNoMoreEntries.
  bool find_next();

 private:
  void decode_current();

  std::string names_;              // every name, NUL-terminated, in readdir order
  std::vector<uint32_t> offsets_;  // into names_, in visiting order
  size_t position_ = 0;
  DirEntry current_;
};

// --- Files ---------------------------------------------------------------------------------------
class OutputFile {
 public:
  // Creates or empties the file; none on failure with errno set.
  static std::unique_ptr<OutputFile> open_for_writing(std::wstring_view path);
  virtual ~OutputFile() = default;
  // False on a failed write, with errno set.
  virtual bool write(std::string_view bytes) = 0;
  virtual bool flush() = 0;
};

// Writes bytes to standard output or standard error (the same streams argtable2 writes to).
void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

// A file that appears under its final name only when it is complete: it is written under a
// temporary name in the target's directory and renamed on commit; otherwise it is removed.
class PendingFile {
 public:
  // `final_path` is the file's name in bytes. None when the temporary file cannot be made, with
  // errno set.
  static std::unique_ptr<PendingFile> create(const std::string& final_path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int descriptor() const { return fd_; }
  // Closes and renames into place; false with errno set (the temporary file is then removed).
  bool commit();

 private:
  PendingFile(int fd, std::string temp, std::string final_path)
      : fd_(fd), temp_(std::move(temp)), final_(std::move(final_path)) {}
  void discard();
  int fd_;
  std::string temp_;
  std::string final_;
};

}  // namespace port
