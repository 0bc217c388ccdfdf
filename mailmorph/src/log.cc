#include "src/log.h"

#include <cerrno>
#include <cstdarg>
#include <iterator>
#include <memory>
#include <optional>

#include "port/platform.h"
#include "src/error_texts.h"
#include "src/format.h"
#include "src/reports.h"
#include "src/texts.h"
#include "src/transcript.h"

namespace mailmorph {
namespace {

// One per process, as the log is.
struct LogState {
  std::optional<std::wstring> log_template;
  int log_number = 1;
  std::unique_ptr<port::OutputFile> log_file;
  uint32_t log_count = 0;
  bool reporting_own_failure = false;
};
LogState g_log;

constexpr size_t kMaxUnitName = 259;

// Appends what "%0<width>d" makes of a value that is not negative.
void append_padded(std::wstring& out, int value, int width) {
  wchar_t digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = n; i < width; ++i)
    out += L'0';
  while (n > 0)
    out += digits[--n];
}

// The time stamp of every log line, as text::kTimestamp gives it; none for a negative field.
std::optional<std::wstring> timestamp_piece(va_list args) {
  static constexpr int kWidths[] = {2, 2, 2, 2, 2, 2, 3};
  static constexpr wchar_t kAfter[] = {L'/', L'/', L'-', L':', L':', L'.', L' '};
  va_list copy;
  va_copy(copy, args);
  std::wstring out;
  bool plain = true;
  for (size_t i = 0; i < std::size(kWidths) && plain; ++i) {
    int value = va_arg(copy, int);
    plain = value >= 0;
    if (plain) append_padded(out, value, kWidths[i]);
    out += kAfter[i];
  }
  va_end(copy);
  if (!plain) return std::nullopt;
  return out;
}

// The formats of nearly every log line, made without the runtime's formatting, which costs far
// more on the one thread that writes the log; any other format goes through alloc_vwprintf.
std::wstring format_piece(const wchar_t* format, va_list args) {
  const std::wstring_view f(format);
  if (f == L"%ls") return va_arg(args, const wchar_t*);
  if (f == text::kTimestamp)
    if (auto stamp = timestamp_piece(args)) return *stamp;
  if (f == text::kUnitPrefix) return std::wstring(va_arg(args, const wchar_t*)) + L": ";
  if (f == L"\n") return L"\n";
  return alloc_vwprintf(format, args);
}

std::optional<std::wstring> describe(int number) {
  try {
    return errno_text(number);
  } catch (const port::Error&) {
    return std::nullopt;
  }
}

// Reports a failed log write on the console only.
void warn_log_failure(int number, const wchar_t* format, ...) {
  auto description = describe(number);
  va_list args;
  va_start(args, format);
  g_log.reporting_own_failure = true;
  // The warning's own arguments are passed on as one finished message.
  std::optional<std::wstring> message;
  try {
    message = alloc_vwprintf(format, args);
  } catch (const port::Error&) {
  }
  va_end(args);
  if (message)
    show_warning(c_str_or_null(description), L"%ls", message->c_str());
  else
    show_warning(c_str_or_null(description), format);
  g_log.reporting_own_failure = false;
}

// Writes a finished piece into the log; its count of characters. Throws port::Error.
int log_put(const std::wstring& piece) {
  g_log.log_file->write(port::wide_to_output_bytes(piece));
  return static_cast<int>(piece.size());
}

// Formats and writes; the count of characters, or -1 with the failure's number in `number`.
int log_vwrite(int& number, const wchar_t* format, va_list args) {
  try {
    return log_put(format_piece(format, args));
  } catch (const port::Error& failure) {
    number = failure.number();
    return -1;
  }
}

int log_write(int& number, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = log_vwrite(number, format, args);
  va_end(args);
  return n;
}

std::wstring unit_name(const wchar_t* unit) {
  std::wstring name(unit ? unit : L"");
  size_t slash = name.find_last_of(L"/\\");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  if (name.size() > kMaxUnitName) name.resize(kMaxUnitName);
  return name;
}

// The caller's message; a failed write is reported with the text that was not written, a failed
// formatting with the format.
void write_message_part(const wchar_t* format, va_list args) {
  std::wstring piece;
  try {
    piece = format_piece(format, args);
  } catch (const port::Error& failure) {
    warn_log_failure(failure.number(), text::kNoMessage, format);
    return;
  }
  try {
    g_log.log_count += log_put(piece);
  } catch (const port::Error& failure) {
    warn_log_failure(failure.number(), text::kNoMessage, piece.c_str());
  }
}

// A template is itself a format, so a "%" in the directory or base name must stay literal.
std::wstring escape_percent(const std::wstring& s) {
  std::wstring out;
  for (wchar_t c : s) {
    out += c;
    if (c == L'%') out += L'%';
  }
  return out;
}

// Keeps a log line in the thread's transcript; false when the thread does not record.
bool record_line(TranscriptPiece::Kind kind, const wchar_t* unit, int tag, const wchar_t* description,
                 const wchar_t* format, va_list args) {
  Transcript* transcript = recording_transcript();
  if (transcript == nullptr) return false;
  TranscriptPiece piece;
  piece.kind = kind;
  piece.unit = pack_text(unit ? unit : L"");
  piece.tag = tag;
  if (description != nullptr) piece.description = pack_text(description);
  piece.has_text = false;
  if (format != nullptr) {
    try {
      piece.text = pack_text(format_piece(format, args));
      piece.has_text = true;
    } catch (const port::Error&) {
      // The line is written without its message, as a line whose message cannot be formatted.
    }
  }
  transcript->add(std::move(piece));
  return true;
}

}  // namespace

int log_open(const std::wstring& directory, const std::wstring& base_name) {
  try {
    g_log.log_template = alloc_wprintf(text::kLogTemplate, escape_percent(directory).c_str(),
                                       escape_percent(base_name).c_str());
  } catch (const port::Error& failure) {
    show_error(c_str_or_null(describe(failure.number())), text::kNoTemplate, directory.c_str(),
               base_name.c_str());
    return failure.number();
  }
  int r = log_open_next();
  if (r != 0) g_log.log_template.reset();
  return r;
}

int log_open_next() {
  std::wstring name;
  try {
    name = alloc_wprintf(g_log.log_template->c_str(), g_log.log_number);
  } catch (const port::Error& failure) {
    show_error(c_str_or_null(describe(failure.number())), text::kNoLogName, g_log.log_number,
               g_log.log_template->c_str());
    return failure.number();
  }
  ++g_log.log_number;
  try {
    g_log.log_file = port::OutputFile::open_for_writing(name);
  } catch (const port::Error& failure) {
    show_error(c_str_or_null(describe(failure.number())), text::kLogNotOpened);
    return failure.number();
  }
  return 0;
}

void log_rotate() {
  g_log.log_file.reset();
  g_log.log_count = 0;
  log_open_next();
}

uint32_t log_timestamp() {
  port::LocalTime t = port::local_time();
  int number = 0;
  int n =
      log_write(number, text::kTimestamp, t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
  if (n >= 0) return static_cast<uint32_t>(n);
  warn_log_failure(number, text::kNoTimestamp);
  return 0;
}

uint32_t log_stamp(const wchar_t* kind, const wchar_t* unit, int tag) {
  uint32_t count = log_timestamp();
  int number = 0;
  int n = log_write(number, text::kStamp, kind, unit, tag);
  if (n > 0)
    count += n;
  else
    warn_log_failure(number, text::kNoStamp, unit, tag);
  return count;
}

void log_end_line() {
  if (g_log.log_count / kLogSwitchUnit >= 2) {
    log_rotate();
  } else {
    int number = 0;
    log_write(number, L"\n");
  }
}

void log_text_line(const wchar_t* unit, const wchar_t* format, ...) {
  va_list record_args;
  va_start(record_args, format);
  bool recorded = record_line(TranscriptPiece::Kind::kLogText, unit, 0, nullptr, format, record_args);
  va_end(record_args);
  if (recorded) return;
  std::wstring name = unit_name(unit);
  if (!g_log.log_file) return;
  g_log.log_count += log_timestamp();
  int number = 0;
  int n = log_write(number, text::kUnitPrefix, name.c_str());
  if (n > 0)
    g_log.log_count += n;
  else
    warn_log_failure(number, text::kNoUnit, name.c_str());
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    write_message_part(format, args);
    va_end(args);
  }
  log_end_line();
}

void log_error_line(const wchar_t* unit, int tag, const wchar_t* description, const wchar_t* format, ...) {
  va_list record_args;
  va_start(record_args, format);
  bool recorded = record_line(TranscriptPiece::Kind::kLogError, unit, tag, description, format, record_args);
  va_end(record_args);
  if (recorded) return;
  std::wstring name = unit_name(unit);
  if (!g_log.log_file) return;
  g_log.log_count += log_stamp(text::kErrorKind, name.c_str(), tag);
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    write_message_part(format, args);
    va_end(args);
  }
  int number = 0;
  if (description != nullptr) {
    int n = log_write(number, L"%ls", description);
    if (n > 0)
      g_log.log_count += n;
    else
      warn_log_failure(number, text::kNoDescriptionWrite, description);
  }
  if (format == nullptr && description == nullptr) {
    int n = log_write(number, L"%ls", text::kNoDescription);
    if (n > 0)
      g_log.log_count += n;
    else
      warn_log_failure(number, text::kNoNoDescription);
  }
  try {
    g_log.log_file->flush();
  } catch (const port::Error&) {
    // The failed write shows up as the next write's failure.
  }
  log_end_line();
}

bool log_reporting_own_failure() {
  return g_log.reporting_own_failure;
}

uint32_t log_count() {
  return g_log.log_count;
}
void log_set_count(uint32_t count) {
  g_log.log_count = count;
}
void log_reset() {
  g_log = LogState{};
}

}  // namespace mailmorph
