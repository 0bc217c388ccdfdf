// The C face of desktop clients, logins, locks and registrations.
#include <cstring>

#include "notifyclient.h"
#include "rpc/wire.h"
#include "src/c_guid.h"
#include "src/frame.h"
#include "src/invoke.h"
#include "src/stubs.h"

using notifyclient::BindingHandle;
using notifyclient::from_c_guid;
using notifyclient::Guid;
using notifyclient::run_in_frame;
namespace stubs = notifyclient::stubs;

namespace {

constexpr size_t kRnaIdLength = 36;

// The GUID of an RNA identifier text: exactly 36 characters of the text form and a zero byte. Any
// other text is refused, so that no half-parsed GUID ever reaches the service.
bool parse_rna_id(const char* id, Guid& out) {
  if (id == nullptr || ::strnlen(id, kRnaIdLength + 1) != kRnaIdLength) return false;
  try {
    out = notifyclient::rpc::parse_uuid(std::string_view(id, kRnaIdLength));
    return true;
  } catch (const notifyclient::rpc::Error&) {
    return false;
  }
}

}  // namespace

extern "C" {

int32_t notifyclient_RegisterDesktopClient(notifyclient_GUID client, int16_t clientType) {
  return run_in_frame(__func__, [&](BindingHandle& h) {
    return stubs::register_desktop_client(h, from_c_guid(client), clientType);
  });
}

int32_t notifyclient_UnregisterDesktopClient(notifyclient_GUID id) {
  return run_in_frame(__func__,
                      [&](BindingHandle& h) { return stubs::unregister_desktop_client(h, from_c_guid(id)); });
}

int32_t notifyclient_QueryDesktopClient(notifyclient_GUID id, int32_t* out) {
  return run_in_frame(__func__,
                      [&](BindingHandle& h) { return stubs::query_desktop_client(h, from_c_guid(id), out); });
}

int32_t notifyclient_RemoveAllDesktopClients(void) {
  return run_in_frame(__func__, [&](BindingHandle& h) { return stubs::remove_all_desktop_clients(h); });
}

int32_t notifyclient_DsktopCounter(int32_t* first, int32_t* second, int32_t* third) {
  return run_in_frame(__func__,
                      [&](BindingHandle& h) { return stubs::dsktop_counter(h, first, second, third); });
}

int32_t notifyclient_GetDesktopClientCount(int16_t* count) {
  return run_in_frame(__func__, [&](BindingHandle& h) { return stubs::get_desktop_client_count(h, count); });
}

int32_t notifyclient_Login(notifyclient_GUID id, int16_t kind, LoginRecord record) {
  return run_in_frame(__func__, [&](BindingHandle& h) {
    return stubs::login(h, from_c_guid(id), kind, stubs::kLoginRecordSize, record.bytes);
  });
}

int32_t notifyclient_Logout(notifyclient_GUID id) {
  return run_in_frame(__func__, [&](BindingHandle& h) { return stubs::logout(h, from_c_guid(id)); });
}

int32_t notifyclient_QueryLogin(notifyclient_GUID id, int32_t* out) {
  return run_in_frame(__func__,
                      [&](BindingHandle& h) { return stubs::query_login(h, from_c_guid(id), out); });
}

int32_t notifyclient_RegisterInVF(notifyclient_GUID id, int16_t kind, LoginRecord record,
                                  notifyclient_GUID* out) {
  if (out == nullptr) return notifyclient::kErrNullArg;
  Guid registration;
  int32_t result = run_in_frame(__func__, [&](BindingHandle& h) {
    int32_t r =
        stubs::register_in_vf(h, from_c_guid(id), kind, stubs::kLoginRecordSize, record.bytes, &registration);
    *out = notifyclient::to_c_guid(registration);
    return r;
  });
  return result;
}

int32_t notifyclient_UnRegisterInVF(notifyclient_GUID id) {
  return run_in_frame(__func__,
                      [&](BindingHandle& h) { return stubs::unregister_in_vf(h, from_c_guid(id)); });
}

int32_t notifyclient_QueryCounterInVF(notifyclient_GUID id, int32_t* out) {
  if (out == nullptr) return notifyclient::kErrNullArg;
  return run_in_frame(__func__,
                      [&](BindingHandle& h) { return stubs::query_counter_in_vf(h, from_c_guid(id), out); });
}

// LockInfo travels as two parameters: its integer and its 128 characters.
int32_t notifyclient_Lock(int32_t value, LockName name, LockInfo* info) {
  return run_in_frame(__func__, [&](BindingHandle& h) {
    return stubs::lock(h, value, name.chars, info ? &info->value : nullptr, info ? info->chars : nullptr);
  });
}

int32_t notifyclient_UnLock(int32_t value, LockName name) {
  return run_in_frame(__func__, [&](BindingHandle& h) { return stubs::unlock(h, value, name.chars); });
}

int32_t notifyclient_QueryLock(int32_t value, LockName name, LockInfo* info, int32_t* out) {
  return run_in_frame(__func__, [&](BindingHandle& h) {
    return stubs::query_lock(h, value, name.chars, info ? &info->value : nullptr,
                             info ? info->chars : nullptr, out);
  });
}

int32_t notifyclient_RemoveAllLocks(int32_t value) {
  return run_in_frame(__func__, [&](BindingHandle& h) { return stubs::remove_all_locks(h, value); });
}

int32_t notifyclient_LockCounter(int32_t* first, int32_t* second, int32_t* third) {
  return run_in_frame(__func__,
                      [&](BindingHandle& h) { return stubs::lock_counter(h, first, second, third); });
}

// The registration's GUID comes back into a local GUID and reaches the caller's text buffer only on
// result 0, as 36 characters and a zero byte.
int32_t notifyclient_RegisterRNA(char* id, int32_t* first, unsigned char chars21[21], unsigned char chars8[8],
                                 int16_t* a, int16_t* b, int16_t* c, int32_t* second, int16_t* last) {
  Guid registration;
  int32_t result = run_in_frame(__func__, [&](BindingHandle& h) {
    notifyclient::require_reference(id);
    return stubs::register_rna(h, &registration, first, chars21, chars8, a, b, c, second, last);
  });
  if (result == 0) {
    std::string text = notifyclient::rpc::format_uuid(registration);
    std::memcpy(id, text.c_str(), kRnaIdLength + 1);
  }
  return result;
}

int32_t notifyclient_DeRegisterRNA(const char* id, const unsigned char chars21[21], int32_t first,
                                   int32_t second) {
  Guid registration;
  if (!parse_rna_id(id, registration)) return notifyclient::kErrNullArg;
  return run_in_frame(__func__, [&](BindingHandle& h) {
    return stubs::deregister_rna(h, registration, chars21, first, second);
  });
}

}  // extern "C"
