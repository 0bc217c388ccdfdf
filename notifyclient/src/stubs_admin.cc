// Stubs of audits, configuration, control, profile changes and fax status: procedures 9 to 19, 25 to
// 30 and 33.
#include <span>

#include "src/invoke.h"
#include "src/stubs.h"

namespace notifyclient::stubs {
namespace {

int32_t no_arguments(BindingHandle& h, ProcedureIndex procedure) {
  return invoke(h, procedure, NdrWriter{}).result();
}

int32_t query_words(BindingHandle& h, ProcedureIndex procedure, int32_t* words, size_t n) {
  require_reference(words);
  Response rs = invoke(h, procedure, NdrWriter{});
  NdrReader outputs = rs.outputs();
  for (size_t i = 0; i < n; ++i)
    words[i] = outputs.long_();
  return rs.result();
}

void write_words(NdrWriter& rq, const int32_t* words, size_t n) {
  for (size_t i = 0; i < n; ++i)
    rq.long_(words[i]);
}

}  // namespace

int32_t mwi_audit_start(BindingHandle& h, int32_t first, int32_t second) {
  NdrWriter rq;
  rq.long_(first);
  rq.long_(second);
  return invoke(h, kMWIAuditStart, rq).result();
}

int32_t mwi_audit_stop(BindingHandle& h) {
  return no_arguments(h, kMWIAuditStop);
}
int32_t mwi_audit_query(BindingHandle& h, int32_t* status) {
  return query_words(h, kMWIAuditQuery, status, kAuditWords);
}
int32_t gd_audit_start(BindingHandle& h) {
  return no_arguments(h, kGDAuditStart);
}
int32_t gd_audit_stop(BindingHandle& h) {
  return no_arguments(h, kGDAuditStop);
}
int32_t gd_audit_query(BindingHandle& h, int32_t* status) {
  return query_words(h, kGDAuditQuery, status, kGDAuditWords);
}
int32_t ru_audit_start(BindingHandle& h) {
  return no_arguments(h, kRUAuditStart);
}
int32_t ru_audit_stop(BindingHandle& h) {
  return no_arguments(h, kRUAuditStop);
}
int32_t ru_audit_query(BindingHandle& h, int32_t* status) {
  return query_words(h, kRUAuditQuery, status, kAuditWords);
}

int32_t get_config(BindingHandle& h, int32_t* config) {
  require_reference(config);
  NdrWriter rq;
  write_words(rq, config, kConfigWords);
  Response rs = invoke(h, kGetConfig, rq);
  NdrReader outputs = rs.outputs();
  for (size_t i = 0; i < kConfigWords; ++i)
    config[i] = outputs.long_();
  return rs.result();
}

int32_t mod_config(BindingHandle& h, const int32_t* config) {
  require_reference(config);
  NdrWriter rq;
  write_words(rq, config, kConfigWords);
  return invoke(h, kModConfig, rq).result();
}

int32_t control(BindingHandle& h, int32_t first, int32_t second, int32_t third, int32_t fourth) {
  NdrWriter rq;
  for (int32_t v : {first, second, third, fourth})
    rq.long_(v);
  return invoke(h, kControl, rq).result();
}

int32_t procedure26(BindingHandle& h) {
  return no_arguments(h, kProcedure26);
}

int32_t user_profile_chg(BindingHandle& h, const Guid& id, int32_t value, const char* text) {
  require_reference(text);
  NdrWriter rq;
  rq.guid(id);
  rq.long_(value);
  rq.string8(text);
  return invoke(h, kUserProfileChg, rq).result();
}

int32_t cos_profile_chg(BindingHandle& h, int32_t value) {
  NdrWriter rq;
  rq.long_(value);
  return invoke(h, kCOSProfileChg, rq).result();
}

int32_t alarm_profile_chg(BindingHandle& h) {
  return no_arguments(h, kAlarmProfileChg);
}

int32_t vf_profile_chg(BindingHandle& h, int32_t value, const char* first, const char* second) {
  require_reference(first);
  require_reference(second);
  NdrWriter rq;
  rq.long_(value);
  rq.string8(first);
  rq.string8(second);
  return invoke(h, kVFProfileChg, rq).result();
}

int32_t fax_print_status(BindingHandle& h, const Guid& id, const int16_t* status, int16_t a, int16_t b,
                         int32_t c, int32_t d) {
  require_reference(status);
  NdrWriter rq;
  rq.guid(id);
  std::vector<uint16_t> values(status, status + kFaxStatusValues);
  rq.shorts(values);
  rq.short_(a);
  rq.short_(b);
  rq.long_(c);
  rq.long_(d);
  return invoke(h, kFaxPrintStatus, rq).result();
}

}  // namespace notifyclient::stubs
