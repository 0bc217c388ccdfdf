// The built shared library itself, loaded and unloaded with dlopen: its load hook binds the local
// transport at the fixed socket path, and after an unload and a reload the first call works there
// without any notifyclient_SetEnv.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "notifyclient.h"
#include "tests/fixed_path_service.h"

namespace notifyclient::testing {
namespace {

struct Library {
  void* handle = nullptr;
  decltype(&notifyclient_SetEnv) set_env = nullptr;
  decltype(&notifyclient_RegisterDesktopClient) register_desktop_client = nullptr;

  Library() {
    handle = ::dlopen(NOTIFYCLIENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    set_env = reinterpret_cast<decltype(set_env)>(::dlsym(handle, "notifyclient_SetEnv"));
    register_desktop_client = reinterpret_cast<decltype(register_desktop_client)>(
        ::dlsym(handle, "notifyclient_RegisterDesktopClient"));
  }
  ~Library() {
    if (handle) ::dlclose(handle);
  }
};

// What this test shows is the library's fixed path itself, so it cannot move elsewhere.
class ReloadTest : public FixedPathServiceTest {};

TEST_F(ReloadTest, UnloadAndReloadFallBackToTheFixedLocalPath) {
  service().script(1, {3, {}});
  notifyclient_GUID guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  {
    Library lib;
    ASSERT_NE(lib.register_desktop_client, nullptr) << ::dlerror();
    EXPECT_EQ(lib.register_desktop_client(guid, 7), 3);
    EXPECT_EQ(lib.set_env(u"voicehost", 1), NOTIFYCLIENT_ERR_NO_SERVICE);
    EXPECT_EQ(lib.register_desktop_client(guid, 7), NOTIFYCLIENT_ERR_NO_SERVICE);
  }
  {
    Library lib;
    ASSERT_NE(lib.register_desktop_client, nullptr) << ::dlerror();
    EXPECT_EQ(lib.register_desktop_client(guid, 7), 3);
  }
  EXPECT_EQ(service().requests().size(), 2u);
}

}  // namespace
}  // namespace notifyclient::testing
