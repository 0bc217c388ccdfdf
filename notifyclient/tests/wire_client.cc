// The client half of the wire check: calls through the endpoint mapper on the default port 135 (the
// check runs in a network namespace of its own), with a request of many fragments and a response of
// several. Exit status 0 when every call answered as scripted.
#include <cstdio>
#include <string>

#include "notifyclient.h"
#include "src/binding.h"
#include "src/call.h"

int main() {
  using namespace notifyclient;
  int failures = 0;
  auto expect = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "wire client: %s\n", what);
      ++failures;
    }
  };
  notifyclient_GUID guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  expect(notifyclient_SetEnv(u"127.0.0.1", 0) == 0, "SetEnv");
  // The service faults the first call; the frame's second attempt succeeds.
  expect(notifyclient_RegisterDesktopClient(guid, 7) == 0, "RegisterDesktopClient after a fault");
  expect(notifyclient_RegisterDesktopClient(guid, 8) == 0, "RegisterDesktopClient");

  auto [status, handle, failure] = BindingState::instance().ensure();
  expect(status == 0, "binding");
  if (status != 0) return 1;
  try {
    std::u16string text(6000, u'n');
    NdrWriter rq;
    rq.guid(Guid{});
    rq.string16(text.c_str());
    rq.long_(1);
    rq.long_(255);
    invoke(*handle, kMsgTagNotify, rq);
    NdrWriter lock;
    lock.long_(1);
    const uint8_t name[32] = {'l', 'o', 'c', 'k'};
    lock.chars(name);
    expect(invoke(*handle, kQueryLock, lock).result() == 0, "QueryLock");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wire client: %s\n", e.what());
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
