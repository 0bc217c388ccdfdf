#pragma once
// The client stubs of procedures 0 to 42, one per procedure, arguments in procedure order. Each
// marshals its inputs with NdrWriter, calls invoke() with its row of kProcedures, and unmarshals its
// outputs with NdrReader. Pointer parameters are the procedure's reference parameters: an
// absent one raises the runtime's status 1780 before anything is sent. Fixed-size records are
// passed as the address of their first byte or word. Procedures 39 to 42 have no result; their
// stubs return nothing. Every stub throws rpc::Error on any failure; only the frame catches.
#include <cstdint>

#include "src/binding.h"
#include "src/ndr.h"

namespace notifyclient::stubs {

inline constexpr uint32_t kMessageRecordSize = 1187;
inline constexpr uint32_t kLoginRecordSize = 42;
inline constexpr size_t kLockNameSize = 32;
inline constexpr size_t kLockCharsSize = 128;
inline constexpr size_t kMwiTextSize = 31;
inline constexpr size_t kReplicationUnits = 21;
inline constexpr size_t kRnaChars21 = 21;
inline constexpr size_t kRnaChars8 = 8;
inline constexpr size_t kFaxStatusValues = 100;
inline constexpr size_t kAuditWords = 4;
inline constexpr size_t kGDAuditWords = 7;
inline constexpr size_t kConfigWords = 13;

// Message notification, tagging and replication.
int32_t msg_notify(BindingHandle& h, const Guid& id, int32_t value, int16_t kind, int32_t count,
                   const uint8_t* record);
int32_t test_mwi_update(BindingHandle& h, const char* text, int32_t value, int16_t kind, int32_t* out);
void msg_tag_notify(BindingHandle& h, const Guid& id, const char16_t* tag, int32_t value, int32_t flag);
void replicate_message(BindingHandle& h, const Guid& id, const char16_t* units, int32_t value);
void replicate_sys_tags(BindingHandle& h, const Guid& id, const char16_t* first, const char16_t* second,
                        const char16_t* third, int32_t value);
void compose_tag_replication_message(BindingHandle& h, const Guid& id, const char16_t* first,
                                     const char16_t* second, const char16_t* third, int32_t value);

// Desktop clients, logins, locks and registrations.
int32_t register_desktop_client(BindingHandle& h, const Guid& client, int16_t client_type);
int32_t unregister_desktop_client(BindingHandle& h, const Guid& id);
int32_t query_desktop_client(BindingHandle& h, const Guid& id, int32_t* out);
int32_t remove_all_desktop_clients(BindingHandle& h);
int32_t dsktop_counter(BindingHandle& h, int32_t* first, int32_t* second, int32_t* third);
int32_t get_desktop_client_count(BindingHandle& h, int16_t* count);
int32_t login(BindingHandle& h, const Guid& id, int16_t kind, int32_t count, const uint8_t* record);
int32_t logout(BindingHandle& h, const Guid& id);
int32_t query_login(BindingHandle& h, const Guid& id, int32_t* out);
int32_t register_in_vf(BindingHandle& h, const Guid& id, int16_t kind, int32_t count, const uint8_t* record,
                       Guid* out);
int32_t unregister_in_vf(BindingHandle& h, const Guid& id);
int32_t query_counter_in_vf(BindingHandle& h, const Guid& id, int32_t* out);
int32_t lock(BindingHandle& h, int32_t value, const char* name, int32_t* info_value, char* info_chars);
int32_t unlock(BindingHandle& h, int32_t value, const char* name);
int32_t query_lock(BindingHandle& h, int32_t value, const char* name, int32_t* info_value, char* info_chars,
                   int32_t* out);
int32_t remove_all_locks(BindingHandle& h, int32_t value);
int32_t lock_counter(BindingHandle& h, int32_t* first, int32_t* second, int32_t* third);
int32_t register_rna(BindingHandle& h, Guid* id, int32_t* first, uint8_t* chars21, uint8_t* chars8,
                     int16_t* a, int16_t* b, int16_t* c, int32_t* second, int16_t* last);
int32_t deregister_rna(BindingHandle& h, const Guid& id, const uint8_t* chars21, int32_t first,
                       int32_t second);

// Audits, configuration, control, profile changes and fax status.
int32_t mwi_audit_start(BindingHandle& h, int32_t first, int32_t second);
int32_t mwi_audit_stop(BindingHandle& h);
int32_t mwi_audit_query(BindingHandle& h, int32_t* status);
int32_t gd_audit_start(BindingHandle& h);
int32_t gd_audit_stop(BindingHandle& h);
int32_t gd_audit_query(BindingHandle& h, int32_t* status);
int32_t ru_audit_start(BindingHandle& h);
int32_t ru_audit_stop(BindingHandle& h);
int32_t ru_audit_query(BindingHandle& h, int32_t* status);
int32_t get_config(BindingHandle& h, int32_t* config);
int32_t mod_config(BindingHandle& h, const int32_t* config);
int32_t control(BindingHandle& h, int32_t first, int32_t second, int32_t third, int32_t fourth);
// Procedure 26: no parameters, a long result; no exported call uses it.
int32_t procedure26(BindingHandle& h);
int32_t user_profile_chg(BindingHandle& h, const Guid& id, int32_t value, const char* text);
int32_t cos_profile_chg(BindingHandle& h, int32_t value);
int32_t alarm_profile_chg(BindingHandle& h);
int32_t vf_profile_chg(BindingHandle& h, int32_t value, const char* first, const char* second);
int32_t fax_print_status(BindingHandle& h, const Guid& id, const int16_t* status, int16_t a, int16_t b,
                         int32_t c, int32_t d);

}  // namespace notifyclient::stubs
