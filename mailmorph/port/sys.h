// The system calls of the Linux layer whose failures tests must reach. Each one points at the
// system's own function; a test may point one at a fake for the time of a case and puts it back
// (tests/sys_override.h does both).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace mailmorph::port::sys {

using FwriteCall = size_t(const void* data, size_t size, size_t count, FILE* stream);
using OpenWmemstreamCall = FILE*(wchar_t** buffer, size_t* size);
using ReadCall = ssize_t(int fd, void* buffer, size_t count);

// Writes of the log file. Unlocked: only the thread that replays entries writes the log, and a
// run with workers has a second thread, which would make every write take the stream's lock.
inline FwriteCall* fwrite = ::fwrite_unlocked;
// The wide memory stream that measures formatted text; it allocates.
inline OpenWmemstreamCall* open_wmemstream = ::open_wmemstream;
// Reads of the inputs.
inline ReadCall* read = ::read;

}  // namespace mailmorph::port::sys
