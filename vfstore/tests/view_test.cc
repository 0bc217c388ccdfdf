// Views: user counts, the lifetime of a view's list, names.
#include <gtest/gtest.h>

#include "port/platform.h"
#include "tests/support.h"

namespace vfstore::test {
namespace {

class ViewTest : public StoreTest {
 protected:
  void SetUp() override { attach_test_segment(); }

  static std::int32_t users(ViewHandle* view) {
    std::int32_t users = -1;
    EXPECT_EQ(KRvf_ViewUsers(view, &users), 0);
    return users;
  }
  static std::size_t named_objects() { return Store::instance().storage().segment().named_count(); }
};

TEST_F(ViewTest, UsersCountHandlesNotProcesses) {
  const std::string name = unique_view("v");
  ViewHandle* a = KRvf_ViewAttach(name.c_str());
  ViewHandle* b = KRvf_ViewAttach(name.c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(users(a), 2);
  EXPECT_EQ(users(b), 2);
  EXPECT_EQ(KRvf_ViewDetach(b), 0);
  EXPECT_EQ(users(a), 1);
  KRvf_ViewDetach(a);
}

TEST_F(ViewTest, HandlesOfOneNameShareOneList) {
  const std::string name = unique_view("v");
  ViewHandle* a = KRvf_ViewAttach(name.c_str());
  ViewHandle* b = KRvf_ViewAttach(name.c_str());
  const _mitem item = make_item(7);
  KRvf_ListAdd(a, &item);
  EXPECT_EQ(KRvf_ListSize(b), 1);
  KRvf_ViewDetach(a);
  KRvf_ViewDetach(b);
}

TEST_F(ViewTest, LastDetachDestroysTheList) {
  const std::string name = unique_view("v");
  ViewHandle* view = KRvf_ViewAttach(name.c_str());
  for (std::uint32_t key : {1u, 2u, 3u}) {
    const _mitem item = make_item(key);
    KRvf_ListAdd(view, &item);
  }
  const std::size_t before = named_objects();
  KRvf_ViewDetach(view);
  EXPECT_EQ(named_objects(), before - 2);

  view = KRvf_ViewAttach(name.c_str());
  EXPECT_EQ(KRvf_ListSize(view), 0);
  EXPECT_EQ(users(view), 1);
  KRvf_ViewDetach(view);
}

TEST_F(ViewTest, NameLengthLimit) {
  const std::size_t before = named_objects();
  const std::string too_long(260, 'n');
  EXPECT_EQ(KRvf_ViewAttach(too_long.c_str()), nullptr);
  EXPECT_EQ(named_objects(), before);
  EXPECT_FALSE(shm_exists(port::lock_name(too_long)));

  const std::string longest = tag() + std::string(259 - tag().size(), 'n');
  ViewHandle* view = KRvf_ViewAttach(longest.c_str());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(users(view), 1);
  EXPECT_EQ(KRvf_ViewLock(view), 0);
  EXPECT_EQ(KRvf_ViewUnlock(view), 0);
  EXPECT_TRUE(shm_exists(port::lock_name(longest)));
  KRvf_ViewDetach(view);
  EXPECT_FALSE(shm_exists(port::lock_name(longest)));
  EXPECT_FALSE(shm_exists(port::Lifetime::companion_name(port::lock_name(longest))));
}

TEST_F(ViewTest, NamesWithSlashesAttach) {
  const std::string name = tag() + "dir/view";
  ViewHandle* view = KRvf_ViewAttach(name.c_str());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(KRvf_ViewLock(view), 0);
  EXPECT_EQ(KRvf_ViewUnlock(view), 0);
  KRvf_ViewDetach(view);
}

TEST_F(ViewTest, LockIsReentrantForItsThread) {
  ViewHandle* view = KRvf_ViewAttach(unique_view("v").c_str());
  EXPECT_EQ(KRvf_ViewLock(view), 0);
  EXPECT_EQ(KRvf_ViewLock(view), 0);
  EXPECT_EQ(KRvf_ViewUnlock(view), 0);
  EXPECT_EQ(KRvf_ViewUnlock(view), 0);
  EXPECT_EQ(KRvf_ViewUnlock(view), 0) << "unlocking a lock not held changes nothing";
  KRvf_ViewDetach(view);
}

}  // namespace
}  // namespace vfstore::test
