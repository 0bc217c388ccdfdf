#include "src/invoke.h"

namespace notifyclient {

Response::Response(const Procedure& procedure, rpc::Reply reply)
    : procedure_(procedure), reply_(std::move(reply)) {
  if (reply_.stub.size() < procedure_.response_size())
    throw rpc::Error(rpc::kStatusProtocolError, "response shorter than the procedure's outputs",
                     rpc::Step::kResponseCheck);
}

int32_t Response::result() const {
  rpc::ByteReader r(reply_.stub, reply_.big_endian);
  r.skip(procedure_.outputs_size);
  return static_cast<int32_t>(r.u32());
}

Response invoke(BindingHandle& handle, ProcedureIndex index, const NdrWriter& request) {
  const Procedure& procedure = kProcedures.at(index);
  return Response(procedure, handle.call(procedure.opnum, request.body()));
}

}  // namespace notifyclient
