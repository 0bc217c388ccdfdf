// The C face of message notification, tagging and replication.
#include "notifyclient.h"
#include "src/c_guid.h"
#include "src/frame.h"
#include "src/stubs.h"

using notifyclient::BindingHandle;
using notifyclient::from_c_guid;
using notifyclient::run_in_frame;
namespace stubs = notifyclient::stubs;

extern "C" {

int32_t notifyclient_MsgNotify(notifyclient_GUID id, int32_t value, int16_t kind,
                               const MessageRecord* record) {
  return run_in_frame(__func__, [&](BindingHandle& h) {
    return stubs::msg_notify(h, from_c_guid(id), value, kind, stubs::kMessageRecordSize,
                             record ? record->bytes : nullptr);
  });
}

int32_t notifyclient_TestMWIUpdate(const char text[31], int32_t value, int16_t kind, int32_t* out) {
  if (out == nullptr) return notifyclient::kErrNullArg;
  return run_in_frame(__func__,
                      [&](BindingHandle& h) { return stubs::test_mwi_update(h, text, value, kind, out); });
}

int32_t notifyclient_MsgTagNotify(notifyclient_GUID id, const char16_t* tag, int32_t value, uint8_t flag) {
  // The 8-bit value travels as a long with its upper 24 bits zero.
  int32_t widened = static_cast<int32_t>(static_cast<uint32_t>(flag));
  return run_in_frame(__func__, [&](BindingHandle& h) {
    stubs::msg_tag_notify(h, from_c_guid(id), tag, value, widened);
    return 0;
  });
}

int32_t notifyclient_ReplicateMessage(notifyclient_GUID id, const char16_t units[21], int32_t value) {
  return run_in_frame(__func__, [&](BindingHandle& h) {
    stubs::replicate_message(h, from_c_guid(id), units, value);
    return 0;
  });
}

// One attempt on whatever handle is current, without making or dropping one; a failure is
// swallowed, so the caller always sees 0.
int32_t notifyclient_ReplicateSysTags(notifyclient_GUID id, const char16_t* first, const char16_t* second,
                                      const char16_t* third, int32_t value) {
  try {
    std::shared_ptr<BindingHandle> handle = notifyclient::BindingState::instance().current_handle();
    if (handle) {
      stubs::replicate_sys_tags(*handle, from_c_guid(id), first, second, third, value);
    } else {
      notifyclient::debug::failed_attempt(__func__, 1, "no binding handle (the last attempt dropped it)");
    }
  } catch (...) {
    notifyclient::report_failed_attempt(__func__, 1);
  }
  return 0;
}

int32_t notifyclient_ComposeTagReplicationMessage(notifyclient_GUID id, const char16_t* first,
                                                  const char16_t* second, const char16_t* third,
                                                  int32_t value) {
  return run_in_frame(__func__, [&](BindingHandle& h) {
    stubs::compose_tag_replication_message(h, from_c_guid(id), first, second, third, value);
    return 0;
  });
}

}  // extern "C"
