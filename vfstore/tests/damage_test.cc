// A segment damaged by a stray writer: every call returns, the calls that meet the damage answer
// their failure result, and nothing is written through a link that was not checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "src/handles.h"
#include "src/list.h"
#include "src/store.h"
#include "tests/support.h"

namespace vfstore::test {
namespace {

constexpr std::uint64_t kFar = std::uint64_t{1} << 40;  // far beyond any segment of the tests

class DamageTest : public StoreTest {
 protected:
  void SetUp() override {
    attach_test_segment();
    name_ = unique_view("damaged");
    view_ = KRvf_ViewAttach(name_.c_str());
    ASSERT_NE(view_, nullptr);
    for (std::uint32_t key = 1; key <= 3; ++key) {
      const _mitem item = make_item(key);
      ASSERT_EQ(KRvf_ListAdd(view_, &item), 0);
    }
  }
  void TearDown() override {
    KRvf_ViewDetach(view_);
    StoreTest::TearDown();
  }
  Segment& segment() { return Store::instance().storage().segment(); }
  SharedList& list() { return resolve(view_)->list(); }
  // The raw word of a link: offset_ptr keeps the distance from itself to its target.
  template <typename T>
  static std::uint64_t& word(T& field) {
    static_assert(sizeof(T) == sizeof(std::uint64_t));
    return *reinterpret_cast<std::uint64_t*>(&field);
  }
  // Walks from the first item on; the number of moves that answered 0, or -1 when the walk did not
  // end within many more moves than the list has items.
  int walk() {
    _mitem* item = nullptr;
    int moves = 0;
    for (std::int32_t rc = KRvf_ListFirst(view_, &item); rc == 0; rc = KRvf_ListNext(view_, &item))
      if (++moves > 1000) return -1;
    return moves;
  }

  std::string name_;
  ViewHandle* view_ = nullptr;
};

// One word overwritten at a time; the calls that reach it fail, then the word is put back and the
// segment is whole again, so nothing was written through the damage.
TEST_F(DamageTest, ADamagedLinkAnswersFailureResultsAndWritesNothing) {
  struct Case {
    const char* what;
    std::function<std::uint64_t&()> field;
    std::uint64_t (*damage)(std::uint64_t kept);  // what the stray writer leaves there
    std::function<void()> expect;
  };
  const auto lost_view = [&] {
    EXPECT_EQ(KRvf_ViewAttach(name_.c_str()), nullptr) << "an existing view was silently made anew";
    EXPECT_EQ(KRvf_ViewAttach(unique_view("new").c_str()), nullptr);
    std::int32_t users = 0;
    EXPECT_EQ(KRvf_ViewUsers(view_, &users), 1);
  };
  // Damage to the name index meets the lookups of that name: the view is not made anew, its users
  // are not read.
  const auto lost_count = [&] {
    EXPECT_EQ(KRvf_ViewAttach(name_.c_str()), nullptr) << "an existing view was silently made anew";
    std::int32_t users = 0;
    EXPECT_EQ(KRvf_ViewUsers(view_, &users), 1);
  };
  const auto count_bucket = [&]() -> Segment::Bucket& {
    return segment().bucket_for(Store::instance().storage().count_name(name_));
  };
  // A chain shorter than its recorded count is met by a lookup that walks all of it: a new view
  // whose count hashes to the same bucket.
  std::string neighbour;
  for (int i = 0; neighbour.empty(); ++i) {
    const std::string candidate = unique_view("neighbour" + std::to_string(i));
    if (&segment().bucket_for(Store::instance().storage().count_name(candidate)) == &count_bucket())
      neighbour = candidate;
  }
  const auto miss_in_bucket = [&] { EXPECT_EQ(KRvf_ViewAttach(neighbour.c_str()), nullptr); };
  _mitem absent = make_item(99);
  const Case cases[] = {
      {"a node's next link to itself", [&]() -> std::uint64_t& { return word(list().head->next); },
       [](std::uint64_t) { return std::uint64_t{0}; },
       [&] {
         _mitem* slot = &absent;
         EXPECT_EQ(KRvf_ListFind(view_, &slot), 2);
         EXPECT_EQ(slot, nullptr);
         EXPECT_EQ(KRvf_ListRemove(view_, &absent), 3);
         EXPECT_GE(walk(), 0) << "the walk goes round for ever";
       }},
      {"a node's next link out of the heap", [&]() -> std::uint64_t& { return word(list().head->next); },
       [](std::uint64_t) { return kFar; },
       [&] {
         _mitem* slot = &absent;
         EXPECT_EQ(KRvf_ListFind(view_, &slot), 2);
         EXPECT_EQ(walk(), 1);
       }},
      {"a node's prev link misaligned", [&]() -> std::uint64_t& { return word(list().tail->prev); },
       [](std::uint64_t kept) { return kept + 3; },
       [&] {
         _mitem* slot = nullptr;
         ASSERT_EQ(KRvf_ListLast(view_, &slot), 0);
         EXPECT_EQ(KRvf_ListPrev(view_, &slot), 1);
         EXPECT_EQ(slot, nullptr);
       }},
      {"the list head out of the heap", [&]() -> std::uint64_t& { return word(list().head); },
       [](std::uint64_t) { return kFar; },
       [&] {
         _mitem* slot = nullptr;
         EXPECT_EQ(KRvf_ListFirst(view_, &slot), 2);
         EXPECT_EQ(KRvf_ListRemove(view_, &absent), 3);
       }},
      {"the list tail misaligned", [&]() -> std::uint64_t& { return word(list().tail); },
       [](std::uint64_t kept) { return kept + 3; },
       [&] {
         const _mitem item = make_item(4);
         EXPECT_EQ(KRvf_ListAdd(view_, &item), 1);
       }},
      {"the pool's free stack out of the heap",
       [&]() -> std::uint64_t& { return word(segment().header().nodes.free_chain()); },
       [](std::uint64_t) { return kFar; },
       [&] {
         const _mitem item = make_item(4);
         EXPECT_EQ(KRvf_ListAdd(view_, &item), 1);
       }},
      {"the directory's head out of the heap",
       [&]() -> std::uint64_t& { return segment().header().directory; }, [](std::uint64_t) { return kFar; },
       lost_view},
      {"the directory's head cleared", [&]() -> std::uint64_t& { return segment().header().directory; },
       [](std::uint64_t) { return std::uint64_t{0}; }, lost_view},
      {"the directory's count raised", [&]() -> std::uint64_t& { return segment().header().named; },
       [](std::uint64_t kept) { return kept + 1; }, lost_view},
      {"the directory count's complement changed",
       [&]() -> std::uint64_t& { return segment().header().named_check; },
       [](std::uint64_t kept) { return kept - 1; }, lost_view},
      {"the newest entry's backward link set",
       [&]() -> std::uint64_t& { return *segment().at<std::uint64_t>(segment().header().directory + 8); },
       [](std::uint64_t) { return kFar; }, lost_view},
      {"the bucket of the view's count cleared", [&]() -> std::uint64_t& { return count_bucket().head; },
       [](std::uint64_t) { return std::uint64_t{0}; }, lost_count},
      {"the bucket of the view's count out of the heap",
       [&]() -> std::uint64_t& { return count_bucket().head; }, [](std::uint64_t) { return kFar; },
       lost_count},
      {"the bucket's count raised", [&]() -> std::uint64_t& { return count_bucket().count; },
       [](std::uint64_t kept) { return kept + 1; }, miss_in_bucket},
      {"the free list's head out of the heap",
       [&]() -> std::uint64_t& { return segment().header().free_head; }, [](std::uint64_t) { return kFar; },
       [&] { EXPECT_EQ(KRvf_ViewAttach(unique_view("new").c_str()), nullptr); }},
  };
  ASSERT_EQ(KRvf_ViewLock(view_), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint64_t& field = c.field();
    const std::uint64_t kept = field;
    field = c.damage(kept);
    c.expect();
    field = kept;
    EXPECT_EQ(segment_problems(segment()), "");
    EXPECT_EQ(walk(), 3);
    EXPECT_EQ(KRvf_ListSize(view_), 3);
  }
  KRvf_ViewUnlock(view_);
}

// Two random words of the heap overwritten with random values, in 1,000 segments: whatever the calls
// answer, each returns, and the process neither crashes nor hangs.
TEST_F(DamageTest, RandomWordsOfTheHeapNeverCrashOrHang) {
  std::mt19937_64 random(2027);
  for (int trial = 0; trial < 1000; ++trial) {
    SCOPED_TRACE(trial);
    Store::instance().reset();
    attach_test_segment(1 << 16);
    const std::string names[] = {unique_view("a"), unique_view("b")};
    ViewHandle* views[2] = {KRvf_ViewAttach(names[0].c_str()), KRvf_ViewAttach(names[1].c_str())};
    for (std::uint32_t key = 1; key <= 20; ++key) {
      const _mitem item = make_item(key);
      KRvf_ListAdd(views[key % 2], &item);
    }
    const _mitem gone = make_item(5);
    KRvf_ListRemove(views[1], &gone);
    Segment& segment = Store::instance().storage().segment();
    const std::uint64_t heap_words = segment.header().heap_bytes / 8;
    for (int n = 0; n < 2; ++n) {
      auto* word = segment.at<std::uint64_t>(kSegmentHeaderBytes + 8 * (random() % heap_words));
      *word = random() % 3 == 0 ? random() : *word ^ (std::uint64_t{1} << (random() % 64));
    }
    for (ViewHandle* view : views) {
      if (KRvf_ViewLock(view) != 0) continue;
      _mitem* item = nullptr;
      int moves = 0;
      std::int32_t rc = KRvf_ListFirst(view, &item);
      for (; rc == 0 && moves < 100000; rc = KRvf_ListNext(view, &item))
        ++moves;
      EXPECT_LT(moves, 100000) << "the walk goes round for ever";
      EXPECT_TRUE(rc == 2 || rc == 3) << rc;
      const _mitem more = make_item(30);
      const std::int32_t added = KRvf_ListAdd(view, &more);
      EXPECT_TRUE(added == 0 || added == 1) << added;
      _mitem probe = make_item(7);
      _mitem* slot = &probe;
      const std::int32_t found = KRvf_ListFind(view, &slot);
      EXPECT_TRUE((found == 0 && slot != nullptr) || (found == 2 && slot == nullptr)) << found;
      const std::int32_t removed = KRvf_ListRemove(view, &probe);
      EXPECT_TRUE(removed == 0 || removed == 3) << removed;
      KRvf_ListErase(view);
      KRvf_ViewUnlock(view);
    }
    ViewHandle* other = KRvf_ViewAttach(unique_view("c").c_str());
    KRvf_ViewDetach(other);
    for (ViewHandle* view : views)
      KRvf_ViewDetach(view);
  }
}

// A segment of an earlier layout (Boost's heap, or the pool chunks before they could be given back)
// is refused, not read with this layout; the current one is taken.
TEST(SegmentLayout, OnlyTheCurrentLayoutIsTaken) {
  constexpr std::size_t kBytes = 64 << 10;
  struct Row {
    const char* what;
    std::uint64_t magic;
    bool taken;
  } rows[] = {
      {"version 1", 0x7666'7365'676d'6e01, false},
      {"version 2", 0x7666'7365'676d'6e02, false},
      {"current", SegmentHeader::kMagic, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::uint64_t> memory(kBytes / sizeof(std::uint64_t));
    Segment::format(memory.data(), kBytes);
    reinterpret_cast<SegmentHeader*>(memory.data())->magic = row.magic;
    bool taken = true;
    try {
      Segment segment(memory.data(), kBytes);
    } catch (const Failure&) {
      taken = false;
    }
    EXPECT_EQ(taken, row.taken);
  }
}

}  // namespace
}  // namespace vfstore::test
