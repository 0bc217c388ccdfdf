// Conversions between the program's wide text and the UTF-8 text of libxml2, libxslt and
// argtable2. Failures are reported (run log and console); the result is then none.
#pragma once

#include <optional>
#include <string>

std::optional<std::wstring> utf8_to_utf16(const char* text);
std::optional<std::string> utf16_to_utf8(const wchar_t* text);

// Silent decoding of a text from the runtime or the system (never fails).
std::wstring port_text_to_wide(const char* text);
