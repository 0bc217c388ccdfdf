// Stubs of message notification, tagging and replication: procedures 0 and 38 to 42.
#include <span>

#include "src/invoke.h"
#include "src/stubs.h"

namespace notifyclient::stubs {
namespace {

// Fixed arrays of UTF-16 units travel as 16-bit integers.
void write_units(NdrWriter& rq, const char16_t* units, size_t n) {
  std::vector<uint16_t> values(units, units + n);
  rq.shorts(values);
}

void write_three_strings(NdrWriter& rq, const Guid& id, const char16_t* first, const char16_t* second,
                         const char16_t* third, int32_t value) {
  rq.guid(id);
  rq.string16(first);
  rq.string16(second);
  rq.string16(third);
  rq.long_(value);
}

}  // namespace

int32_t msg_notify(BindingHandle& h, const Guid& id, int32_t value, int16_t kind, int32_t count,
                   const uint8_t* record) {
  require_reference(record);
  NdrWriter rq;
  rq.guid(id);
  rq.long_(value);
  rq.short_(kind);
  rq.long_(count);
  rq.counted_bytes(std::span(record, static_cast<size_t>(count)));
  return invoke(h, kMsgNotify, rq).result();
}

int32_t test_mwi_update(BindingHandle& h, const char* text, int32_t value, int16_t kind, int32_t* out) {
  require_reference(text);
  require_reference(out);
  NdrWriter rq;
  rq.chars(std::span(reinterpret_cast<const uint8_t*>(text), kMwiTextSize));
  rq.long_(value);
  rq.short_(kind);
  Response rs = invoke(h, kTestMWIUpdate, rq);
  NdrReader outputs = rs.outputs();
  *out = outputs.long_();
  return rs.result();
}

void msg_tag_notify(BindingHandle& h, const Guid& id, const char16_t* tag, int32_t value, int32_t flag) {
  require_reference(tag);
  NdrWriter rq;
  rq.guid(id);
  rq.string16(tag);
  rq.long_(value);
  rq.long_(flag);
  invoke(h, kMsgTagNotify, rq);
}

void replicate_message(BindingHandle& h, const Guid& id, const char16_t* units, int32_t value) {
  require_reference(units);
  NdrWriter rq;
  rq.guid(id);
  write_units(rq, units, kReplicationUnits);
  rq.long_(value);
  invoke(h, kReplicateMessage, rq);
}

void replicate_sys_tags(BindingHandle& h, const Guid& id, const char16_t* first, const char16_t* second,
                        const char16_t* third, int32_t value) {
  require_reference(first);
  require_reference(second);
  require_reference(third);
  NdrWriter rq;
  write_three_strings(rq, id, first, second, third, value);
  invoke(h, kReplicateSysTags, rq);
}

void compose_tag_replication_message(BindingHandle& h, const Guid& id, const char16_t* first,
                                     const char16_t* second, const char16_t* third, int32_t value) {
  require_reference(first);
  require_reference(second);
  require_reference(third);
  NdrWriter rq;
  write_three_strings(rq, id, first, second, third, value);
  invoke(h, kComposeTagReplicationMessage, rq);
}

}  // namespace notifyclient::stubs
