#pragma once
// The one generic path of every stub: send a marshalled request for a row of kProcedures on a binding
// handle, check the response against the row, and hand back a reader over the outputs.
#include <cstdint>
#include <vector>

#include "src/binding.h"
#include "src/ndr.h"
#include "src/procedures.h"

namespace notifyclient {

class Response {
 public:
  Response(const Procedure& procedure, rpc::Reply reply);
  // Reader over the output parameters, in procedure order.
  NdrReader outputs() const { return NdrReader(reply_.stub, reply_.big_endian); }
  // The long result that follows the outputs. REQUIRES: the procedure has one.
  int32_t result() const;

 private:
  const Procedure& procedure_;
  rpc::Reply reply_;
};

// Throws rpc::Error on any failure, including a response body shorter than the row says, so a stub
// never writes part of its outputs from a short response.
Response invoke(BindingHandle& handle, ProcedureIndex index, const NdrWriter& request);

// Raises the runtime's status for an absent reference argument (before anything is sent).
template <class T>
void require_reference(const T* argument) {
  if (argument == nullptr) throw rpc::Error(rpc::kStatusNullRefPointer, "absent reference argument");
}

}  // namespace notifyclient
