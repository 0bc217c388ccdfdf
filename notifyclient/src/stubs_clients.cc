// Stubs of desktop clients, logins, locks and registrations: procedures 1 to 8, 20 to 24, 31, 32 and
// 34 to 37.
#include <span>

#include "src/invoke.h"
#include "src/stubs.h"

namespace notifyclient::stubs {
namespace {

std::span<const uint8_t> bytes_of(const char* chars, size_t n) {
  return std::span(reinterpret_cast<const uint8_t*>(chars), n);
}

std::span<uint8_t> bytes_of(char* chars, size_t n) {
  return std::span(reinterpret_cast<uint8_t*>(chars), n);
}

// Procedures whose request is one GUID.
int32_t guid_call(BindingHandle& h, ProcedureIndex procedure, const Guid& id, int32_t* out) {
  NdrWriter rq;
  rq.guid(id);
  Response rs = invoke(h, procedure, rq);
  if (out != nullptr) *out = rs.outputs().long_();
  return rs.result();
}

int32_t three_counters(BindingHandle& h, ProcedureIndex procedure, int32_t* first, int32_t* second,
                       int32_t* third) {
  require_reference(first);
  require_reference(second);
  require_reference(third);
  Response rs = invoke(h, procedure, NdrWriter{});
  NdrReader outputs = rs.outputs();
  *first = outputs.long_();
  *second = outputs.long_();
  *third = outputs.long_();
  return rs.result();
}

void write_record(NdrWriter& rq, const Guid& id, int16_t kind, int32_t count, const uint8_t* record) {
  rq.guid(id);
  rq.short_(kind);
  rq.long_(count);
  rq.counted_bytes(std::span(record, static_cast<size_t>(count)));
}

}  // namespace

int32_t register_desktop_client(BindingHandle& h, const Guid& client, int16_t client_type) {
  NdrWriter rq;
  rq.guid(client);
  rq.short_(client_type);
  return invoke(h, kRegisterDesktopClient, rq).result();
}

int32_t unregister_desktop_client(BindingHandle& h, const Guid& id) {
  return guid_call(h, kUnregisterDesktopClient, id, nullptr);
}

int32_t query_desktop_client(BindingHandle& h, const Guid& id, int32_t* out) {
  require_reference(out);
  return guid_call(h, kQueryDesktopClient, id, out);
}

int32_t remove_all_desktop_clients(BindingHandle& h) {
  return invoke(h, kRemoveAllDesktopClients, NdrWriter{}).result();
}

int32_t dsktop_counter(BindingHandle& h, int32_t* first, int32_t* second, int32_t* third) {
  return three_counters(h, kDsktopCounter, first, second, third);
}

int32_t get_desktop_client_count(BindingHandle& h, int16_t* count) {
  require_reference(count);
  Response rs = invoke(h, kGetDesktopClientCount, NdrWriter{});
  *count = rs.outputs().short_();
  return rs.result();
}

int32_t login(BindingHandle& h, const Guid& id, int16_t kind, int32_t count, const uint8_t* record) {
  require_reference(record);
  NdrWriter rq;
  write_record(rq, id, kind, count, record);
  return invoke(h, kLogin, rq).result();
}

int32_t logout(BindingHandle& h, const Guid& id) {
  return guid_call(h, kLogout, id, nullptr);
}

int32_t query_login(BindingHandle& h, const Guid& id, int32_t* out) {
  require_reference(out);
  return guid_call(h, kQueryLogin, id, out);
}

int32_t register_in_vf(BindingHandle& h, const Guid& id, int16_t kind, int32_t count, const uint8_t* record,
                       Guid* out) {
  require_reference(record);
  require_reference(out);
  NdrWriter rq;
  write_record(rq, id, kind, count, record);
  Response rs = invoke(h, kRegisterInVF, rq);
  *out = rs.outputs().guid();
  return rs.result();
}

int32_t unregister_in_vf(BindingHandle& h, const Guid& id) {
  return guid_call(h, kUnRegisterInVF, id, nullptr);
}

int32_t query_counter_in_vf(BindingHandle& h, const Guid& id, int32_t* out) {
  require_reference(out);
  return guid_call(h, kQueryCounterInVF, id, out);
}

int32_t lock(BindingHandle& h, int32_t value, const char* name, int32_t* info_value, char* info_chars) {
  require_reference(name);
  require_reference(info_value);
  require_reference(info_chars);
  NdrWriter rq;
  rq.long_(value);
  rq.chars(bytes_of(name, kLockNameSize));
  rq.long_(*info_value);
  rq.chars(bytes_of(info_chars, kLockCharsSize));
  Response rs = invoke(h, kLock, rq);
  NdrReader outputs = rs.outputs();
  *info_value = outputs.long_();
  outputs.chars(bytes_of(info_chars, kLockCharsSize));
  return rs.result();
}

int32_t unlock(BindingHandle& h, int32_t value, const char* name) {
  require_reference(name);
  NdrWriter rq;
  rq.long_(value);
  rq.chars(bytes_of(name, kLockNameSize));
  return invoke(h, kUnLock, rq).result();
}

int32_t query_lock(BindingHandle& h, int32_t value, const char* name, int32_t* info_value, char* info_chars,
                   int32_t* out) {
  require_reference(name);
  require_reference(info_value);
  require_reference(info_chars);
  require_reference(out);
  NdrWriter rq;
  rq.long_(value);
  rq.chars(bytes_of(name, kLockNameSize));
  Response rs = invoke(h, kQueryLock, rq);
  NdrReader outputs = rs.outputs();
  *info_value = outputs.long_();
  outputs.chars(bytes_of(info_chars, kLockCharsSize));
  *out = outputs.long_();
  return rs.result();
}

int32_t remove_all_locks(BindingHandle& h, int32_t value) {
  NdrWriter rq;
  rq.long_(value);
  return invoke(h, kRemoveAllLocks, rq).result();
}

int32_t lock_counter(BindingHandle& h, int32_t* first, int32_t* second, int32_t* third) {
  return three_counters(h, kLockCounter, first, second, third);
}

int32_t register_rna(BindingHandle& h, Guid* id, int32_t* first, uint8_t* chars21, uint8_t* chars8,
                     int16_t* a, int16_t* b, int16_t* c, int32_t* second, int16_t* last) {
  for (const void* p :
       {static_cast<const void*>(id), static_cast<const void*>(first), static_cast<const void*>(chars21),
        static_cast<const void*>(chars8), static_cast<const void*>(a), static_cast<const void*>(b),
        static_cast<const void*>(c), static_cast<const void*>(second), static_cast<const void*>(last)})
    require_reference(p);
  Response rs = invoke(h, kRegisterRNA, NdrWriter{});
  NdrReader outputs = rs.outputs();
  *id = outputs.guid();
  *first = outputs.long_();
  outputs.chars(std::span(chars21, kRnaChars21));
  outputs.chars(std::span(chars8, kRnaChars8));
  *a = outputs.short_();
  *b = outputs.short_();
  *c = outputs.short_();
  *second = outputs.long_();
  *last = outputs.short_();
  return rs.result();
}

int32_t deregister_rna(BindingHandle& h, const Guid& id, const uint8_t* chars21, int32_t first,
                       int32_t second) {
  require_reference(chars21);
  NdrWriter rq;
  rq.guid(id);
  rq.chars(std::span(chars21, kRnaChars21));
  rq.long_(first);
  rq.long_(second);
  return invoke(h, kDeRegisterRNA, rq).result();
}

}  // namespace notifyclient::stubs
