// The program's own result codes. Functions that return one of these may also return a system
// error code, so results travel as uint32_t.
#pragma once

#include <cstdint>

enum result_code : uint32_t {
  RESULT_OK = 0,
  ERR_RESULT_NOT_SAVED = 0xE0000020,
  ERR_MAILBOX_NOT_TRANSFORMED = 0xE0000022,
  ERR_PREPARE_FAILED = 0xE0000030,
  ERR_NO_SETTINGS = 0xE0000040,
  ERR_NO_UI = 0xE0000050,
};
