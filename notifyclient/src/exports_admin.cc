// The C face of audits, configuration, control, profile changes and fax status.
#include "notifyclient.h"
#include "src/c_guid.h"
#include "src/frame.h"
#include "src/stubs.h"

using notifyclient::BindingHandle;
using notifyclient::from_c_guid;
using notifyclient::run_in_frame;
namespace stubs = notifyclient::stubs;

extern "C" {

int32_t notifyclient_MWIAuditStart(int32_t first, int32_t second) {
  return run_in_frame(__func__, [&](BindingHandle& h) { return stubs::mwi_audit_start(h, first, second); });
}

int32_t notifyclient_MWIAuditStop(void) {
  return run_in_frame(__func__, [&](BindingHandle& h) { return stubs::mwi_audit_stop(h); });
}

int32_t notifyclient_MWIAuditQuery(AuditStatus* status) {
  return run_in_frame(__func__, [&](BindingHandle& h) {
    return stubs::mwi_audit_query(h, status ? status->words : nullptr);
  });
}

int32_t notifyclient_GDAuditStart(void) {
  return run_in_frame(__func__, [&](BindingHandle& h) { return stubs::gd_audit_start(h); });
}

int32_t notifyclient_GDAuditStop(void) {
  return run_in_frame(__func__, [&](BindingHandle& h) { return stubs::gd_audit_stop(h); });
}

int32_t notifyclient_GDAuditQuery(GDAuditStatus* status) {
  return run_in_frame(
      __func__, [&](BindingHandle& h) { return stubs::gd_audit_query(h, status ? status->words : nullptr); });
}

int32_t notifyclient_RUAuditStart(void) {
  return run_in_frame(__func__, [&](BindingHandle& h) { return stubs::ru_audit_start(h); });
}

int32_t notifyclient_RUAuditStop(void) {
  return run_in_frame(__func__, [&](BindingHandle& h) { return stubs::ru_audit_stop(h); });
}

int32_t notifyclient_RUAuditQuery(AuditStatus* status) {
  return run_in_frame(
      __func__, [&](BindingHandle& h) { return stubs::ru_audit_query(h, status ? status->words : nullptr); });
}

int32_t notifyclient_GetConfig(ConfigRecord* config) {
  return run_in_frame(
      __func__, [&](BindingHandle& h) { return stubs::get_config(h, config ? config->words : nullptr); });
}

int32_t notifyclient_ModConfig(const ConfigRecord* config) {
  return run_in_frame(
      __func__, [&](BindingHandle& h) { return stubs::mod_config(h, config ? config->words : nullptr); });
}

int32_t notifyclient_Control(int32_t first, int32_t second, int32_t third, int32_t fourth) {
  return run_in_frame(__func__,
                      [&](BindingHandle& h) { return stubs::control(h, first, second, third, fourth); });
}

int32_t notifyclient_UserProfileChg(notifyclient_GUID id, int32_t value, const char* text) {
  return run_in_frame(
      __func__, [&](BindingHandle& h) { return stubs::user_profile_chg(h, from_c_guid(id), value, text); });
}

int32_t notifyclient_COSProfileChg(int32_t value) {
  return run_in_frame(__func__, [&](BindingHandle& h) { return stubs::cos_profile_chg(h, value); });
}

int32_t notifyclient_AlarmProfileChg(void) {
  return run_in_frame(__func__, [&](BindingHandle& h) { return stubs::alarm_profile_chg(h); });
}

int32_t notifyclient_VFProfileChg(int32_t value, const char* first, const char* second) {
  return run_in_frame(__func__,
                      [&](BindingHandle& h) { return stubs::vf_profile_chg(h, value, first, second); });
}

int32_t notifyclient_FaxPrintStatus(notifyclient_GUID id, const int16_t status[100], int16_t a, int16_t b,
                                    int32_t c, int32_t d) {
  return run_in_frame(__func__, [&](BindingHandle& h) {
    return stubs::fax_print_status(h, from_c_guid(id), status, a, b, c, d);
  });
}

}  // extern "C"
