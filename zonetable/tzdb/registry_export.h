// Reader of registry export files, the text a registry editor writes when it exports a key:
//
//   Windows Registry Editor Version 5.00            (or REGEDIT4)
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Time Zones\Eastern Standard Time]
//   "Display"="(GMT -05:00) Eastern Time"
//   "Std"="Eastern Standard Time"
//   "TZI"=hex:2c,01,00,00,00,00,00,00,c4,ff,ff,ff,00,00,0b,00,00,00,01,00,02,00,00,00,00,00,00,00,\  (continued)
//     00,03,00,00,00,02,00,02,00,00,00,00,00,00,00
//
// Only the sections of keys directly below a "Time Zones" key become zone keys (their subkeys such as
// "Dynamic DST" do not). Sections of one name are merged, later values replacing earlier ones.
//
// Failures: nothing here throws (allocation failure aside). A file without the header line gives no
// keys; a line that cannot be read is skipped; a file larger than kMaxRegistryFileSize is not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tzdb/memory_database.h"

namespace zonetable::tzdb {

// A full export of the key with its "Dynamic DST" subkeys is under a megabyte in UTF-16.
inline constexpr std::size_t kMaxRegistryFileSize = 16 << 20;

// The file's text as UTF-16: UTF-16LE after a byte-order mark FF FE, else UTF-8 (with or without its
// byte-order mark); malformed sequences become U+FFFD.
std::u16string decode_registry_text(std::span<const std::uint8_t> bytes);

std::vector<StoredKey> parse_registry_export(std::span<const std::uint8_t> bytes);

// The keys of the export file at `path`; none when it is not a regular file of at most
// kMaxRegistryFileSize bytes or cannot be read.
std::vector<StoredKey> read_registry_export(const std::string& path);

}  // namespace zonetable::tzdb
