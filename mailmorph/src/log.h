// The output hooks with the reports built on them, the console hooks, and the run log.
#pragma once

#include <cstdint>
#include <string>

// A hook gets one finished text and shows it unchanged.
using output_hook = void (*)(const std::wstring& text);

void set_output_hooks(output_hook print, output_hook warning, output_hook error);

// Reports through the hooks; a missing hook makes them do nothing. The description is a finished
// text shown as it stands; format and description may each be null.
void show_message(const wchar_t* format, ...);
void show_warning(const wchar_t* description, const wchar_t* format, ...);
void show_error(const wchar_t* description, const wchar_t* format, ...);

// Console hooks: standard output or standard error, mirrored into the run log.
void console_out(const std::wstring& text);
void console_err(const std::wstring& text);

// The run log: <directory>/<base>_<n>.log, n from 1, switched to n + 1 once a file holds
// kLogSwitchCount characters. Return 0 or an error number (already reported).
inline constexpr uint32_t kLogSwitchUnit = 5242880;
inline constexpr uint32_t kLogSwitchCount = 2 * kLogSwitchUnit;
int log_open(const std::wstring& directory, const std::wstring& base_name);
int log_open_next();
void log_rotate();

// Log lines; nothing is written while no log is open. The unit is a source unit name (its last
// path component is used); description may be null.
void log_text_line(const wchar_t* unit, const wchar_t* format, ...);
void log_error_line(const wchar_t* unit, int tag, const wchar_t* description, const wchar_t* format, ...);
uint32_t log_timestamp();
uint32_t log_stamp(const wchar_t* kind, const wchar_t* unit, int tag);
void log_end_line();

// For tests: the characters counted in the current file, and a way to move that count, and
// to close the log so the next run of a test starts afresh.
uint32_t log_count();
void log_set_count(uint32_t count);
void log_reset();
