#include "src/reports.h"

#include <cstdarg>

#include "port/platform.h"
#include "src/format.h"
#include "src/texts.h"

namespace mailmorph {
namespace {

OutputHook g_print_hook = nullptr;
OutputHook g_warning_hook = nullptr;
OutputHook g_error_hook = nullptr;

// Formats a piece of a message: the caller's text, or the fallback naming the failed format.
std::optional<std::wstring> format_message(const wchar_t* format, va_list args) {
  try {
    return alloc_vwprintf(format, args);
  } catch (const port::Error& failure) {
    try {
      std::wstring cause = decode_system_text(port::runtime_error_text(failure.number()));
      return alloc_wprintf(text::kPrintFailed, format, failure.number(), cause.c_str());
    } catch (const port::Error&) {
      return std::nullopt;
    }
  }
}

void put_piece(OutputHook hook, const wchar_t* piece) {
  call_hook(hook, std::wstring(piece));
}

void show_report(OutputHook hook, const wchar_t* head, const wchar_t* description, const wchar_t* format,
                 va_list args) {
  if (hook == nullptr) return;
  put_piece(hook, head);
  if (format != nullptr) {
    if (auto message = format_message(format, args)) call_hook(hook, *message);
    put_piece(hook, text::kBlank);
  }
  if (description != nullptr) put_piece(hook, description);
  if (format == nullptr && description == nullptr) put_piece(hook, text::kNoDescription);
  put_piece(hook, text::kNewline);
}

}  // namespace

void call_hook(OutputHook hook, const std::wstring& text) {
  if (Transcript* transcript = recording_transcript()) {
    TranscriptPiece piece;
    piece.hook = hook;
    piece.text = pack_text(text);
    transcript->add(std::move(piece));
    return;
  }
  hook(text);
}

void set_output_hooks(OutputHook print, OutputHook warning, OutputHook error) {
  g_print_hook = print;
  g_warning_hook = warning;
  g_error_hook = error;
}

std::array<OutputHook, 3> output_hooks() {
  return {g_print_hook, g_warning_hook, g_error_hook};
}

void show_message(const wchar_t* format, ...) {
  if (g_print_hook == nullptr || format == nullptr) return;
  va_list args;
  va_start(args, format);
  auto message = format_message(format, args);
  va_end(args);
  if (message) call_hook(g_print_hook, *message);
}

void show_warning(const wchar_t* description, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  show_report(g_warning_hook, text::kWarningHead, description, format, args);
  va_end(args);
}

void show_error(const wchar_t* description, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  show_report(g_error_hook, text::kErrorHead, description, format, args);
  va_end(args);
}

}  // namespace mailmorph
