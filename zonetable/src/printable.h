// Text from files (display names, paths) made safe to write as one line of a trace file or a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zonetable {

// Stands for every character that is not written as it is.
inline constexpr char kReplacementChar = '?';

// `text` with each control character (C0, DEL, and C1 written as UTF-8) and each byte that is no part of
// a well-formed UTF-8 sequence replaced by kReplacementChar; everything else kept as it is. The result
// is never longer than `text`.
std::string printable(std::string_view text);

// The same in place on a zero-terminated buffer; the text may only get shorter.
void make_printable(char* text);

}  // namespace zonetable
