// The output hooks and the reports built on them: everything mailmorph tells its user goes
// through one of three hooks (ordinary messages, warnings, errors).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "src/transcript.h"

namespace mailmorph {

void set_output_hooks(OutputHook print, OutputHook warning, OutputHook error);

// Reports through the hooks; a missing hook makes them do nothing. The description is a finished
// text shown as it stands; format and description may each be null. A message that cannot be
// formatted is replaced by a text naming the format and the failure.
void show_message(const wchar_t* format, ...);
void show_warning(const wchar_t* description, const wchar_t* format, ...);
void show_error(const wchar_t* description, const wchar_t* format, ...);

// The three hooks as set: print, warning, error.
std::array<OutputHook, 3> output_hooks();

// Hands the text to the hook, or records it while the thread records (src/transcript.h).
void call_hook(OutputHook hook, const std::wstring& text);

// Null for an absent text, to pass optional descriptions on.
inline const wchar_t* c_str_or_null(const std::optional<std::wstring>& s) {
  return s ? s->c_str() : nullptr;
}

}  // namespace mailmorph
