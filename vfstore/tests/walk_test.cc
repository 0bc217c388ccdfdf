// Walks of long lists: what a cursor move costs, and that its answers are those of a cursor that
// seeks the current key from the end it walks from.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "src/handles.h"
#include "src/list.h"
#include "tests/support.h"

namespace vfstore::test {
namespace {

class WalkTest : public StoreTest {
 protected:
  void SetUp() override {
    attach_test_segment(8 << 20);
    const std::string name = unique_view("walk");
    view_ = KRvf_ViewAttach(name.c_str());
    other_ = KRvf_ViewAttach(name.c_str());
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(other_, nullptr);
    ASSERT_EQ(KRvf_ViewLock(view_), 0);
  }
  void TearDown() override {
    KRvf_ViewUnlock(view_);
    KRvf_ViewDetach(other_);
    KRvf_ViewDetach(view_);
    StoreTest::TearDown();
  }
  ViewHandle* view_ = nullptr;
  ViewHandle* other_ = nullptr;
};

// As many moves as the list has items, either way, read each node a bounded number of times,
// whatever the keys: distinct, repeating (where the moves go round among the first items with each
// key, the answers of a cursor that seeks the first item with its key), or all one key.
TEST_F(WalkTest, AFullWalkReadsEachNodeABoundedNumberOfTimes) {
  constexpr std::uint32_t kItems = 4000;
  struct Row {
    const char* what;
    std::uint32_t (*key)(std::uint32_t);
  } rows[] = {
      {"distinct keys", [](std::uint32_t i) { return i * 7 + 1; }},
      {"keys repeating every 16 items", [](std::uint32_t i) { return i % 16; }},
      {"one key", [](std::uint32_t) { return 5u; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(KRvf_ListErase(view_), 0);
    for (std::uint32_t i = 0; i < kItems; ++i) {
      const _mitem item = make_item(row.key(i));
      ASSERT_EQ(KRvf_ListAdd(view_, &item), 0);
    }
    for (bool forward : {true, false}) {
      SCOPED_TRACE(forward ? "next" : "prev");
      list_walk_steps = 0;
      _mitem* at = nullptr;
      ASSERT_EQ(forward ? KRvf_ListFirst(view_, &at) : KRvf_ListLast(view_, &at), 0);
      std::uint32_t moves = 0;
      while (moves < kItems - 1 && (forward ? KRvf_ListNext(view_, &at) : KRvf_ListPrev(view_, &at)) == 0)
        ++moves;
      EXPECT_EQ(moves, kItems - 1);
      EXPECT_LE(list_walk_steps, 4u * kItems);
    }
  }
}

// A model of the cursor: the list as (id, key) pairs and the cursor's state, each move answered by
// seeking the current item's key (as it is now, or as it was once the item is gone) from the head
// for Next and from the tail for Prev.
class Model {
 public:
  enum class At { kNowhere, kStart, kEnd, kItem };
  struct Entry {
    int id;
    std::uint32_t key;
  };

  std::vector<Entry> items;
  At at = At::kNowhere;
  int id = -1;
  std::uint32_t copied_key = 0;

  std::int32_t next() {
    if (items.empty()) return end(2);
    if (at == At::kStart) return first();
    if (at == At::kEnd) return 2;
    if (at == At::kNowhere) return end(3);
    const int i = seek(true);
    if (i < 0) return end(3);
    if (i + 1 == static_cast<int>(items.size())) return end(2);
    return arrive(i + 1);
  }
  std::int32_t prev() {
    if (items.empty()) return start(1);
    if (at == At::kStart) return 1;
    if (at == At::kEnd) return last();
    if (at == At::kNowhere) return 3;
    const int i = seek(false);
    if (i < 0) return nowhere(3);
    if (i == 0) return start(1);
    return arrive(i - 1);
  }
  std::int32_t first() { return items.empty() ? end(2) : arrive(0); }
  std::int32_t last() { return items.empty() ? end(2) : arrive(static_cast<int>(items.size()) - 1); }
  std::int32_t find(std::uint32_t key) {
    if (items.empty()) return nowhere(2);
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].key == key) return arrive(static_cast<int>(i));
    return end(2);
  }
  // Through another handle: this cursor stays.
  bool remove_first(std::uint32_t key) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].key != key) continue;
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
    return false;
  }
  // The current item, or null.
  Entry* current() {
    if (at != At::kItem) return nullptr;
    for (Entry& e : items)
      if (e.id == id) return &e;
    return nullptr;
  }

 private:
  int seek(bool from_head) {
    const Entry* now = current();
    const std::uint32_t key = now ? now->key : copied_key;
    const int n = static_cast<int>(items.size());
    for (int k = 0; k < n; ++k) {
      const int i = from_head ? k : n - 1 - k;
      if (items[static_cast<std::size_t>(i)].key == key) return i;
    }
    return -1;
  }
  std::int32_t arrive(int i) {
    at = At::kItem;
    id = items[static_cast<std::size_t>(i)].id;
    copied_key = items[static_cast<std::size_t>(i)].key;
    return 0;
  }
  std::int32_t end(std::int32_t answer) {
    at = At::kEnd;
    return answer;
  }
  std::int32_t start(std::int32_t answer) {
    at = At::kStart;
    return answer;
  }
  std::int32_t nowhere(std::int32_t answer) {
    at = At::kNowhere;
    return answer;
  }
};

int id_of(const _mitem* item) {
  return item->head[0] | item->head[1] << 8;
}

// Random moves, finds, adds, removes through another handle, changes of the current item's key in
// place and changes of other items' keys between two holds of the lock, over few keys so that
// duplicates abound: every answer and every item arrived at is the model's.
TEST_F(WalkTest, MovesAnswerAsASeekOfTheCurrentKeyWould) {
  std::mt19937 random(20);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(KRvf_ListErase(view_), 0);
    KRvf_ListSetStart(view_);
    Model model;
    model.at = Model::At::kStart;
    const std::uint32_t keys = 1 + random() % 12;
    int next_id = 0;
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const std::uint32_t key = random() % keys;
      _mitem* out = nullptr;
      std::int32_t got = 0, want = 0;
      switch (random() % 16) {
        case 0:
        case 1: {
          _mitem item = make_item(key);
          item.head[0] = static_cast<unsigned char>(next_id & 0xff);
          item.head[1] = static_cast<unsigned char>(next_id >> 8);
          ASSERT_EQ(KRvf_ListAdd(view_, &item), 0);
          model.items.push_back({next_id++, key});
          continue;
        }
        case 2: {
          const _mitem probe = make_item(key);
          want = model.remove_first(key) ? 0 : 3;
          EXPECT_EQ(KRvf_ListRemove(other_, &probe), want);
          continue;
        }
        case 3: {
          Model::Entry* now = model.current();
          if (now == nullptr) continue;
          _mitem* current = nullptr;
          ASSERT_EQ(KRvf_ListGetCurrent(view_, &current), 0);
          ASSERT_NE(current, nullptr);
          ASSERT_EQ(id_of(current), now->id);
          current->key = key;
          now->key = key;
          continue;
        }
        case 12:
          KRvf_ListSetStart(view_);
          model.at = Model::At::kStart;
          continue;
        case 13:
          KRvf_ListSetEnd(view_);
          model.at = Model::At::kEnd;
          continue;
        case 14: {
          // Between two holds of the lock, another handle's user gives the first item with a key
          // another key in place.
          KRvf_ViewUnlock(view_);
          ASSERT_EQ(KRvf_ViewLock(other_), 0);
          _mitem probe = make_item(key);
          _mitem* found = &probe;
          if (KRvf_ListFind(other_, &found) == 0) {
            const std::uint32_t to = random() % keys;
            found->key = to;
            for (Model::Entry& e : model.items) {
              if (e.key != key) continue;
              e.key = to;
              break;
            }
          }
          KRvf_ViewUnlock(other_);
          ASSERT_EQ(KRvf_ViewLock(view_), 0);
          continue;
        }
        case 4:
          got = KRvf_ListFirst(view_, &out);
          want = model.first();
          break;
        case 5:
          got = KRvf_ListLast(view_, &out);
          want = model.last();
          break;
        case 6: {
          _mitem probe = make_item(key);
          out = &probe;
          got = KRvf_ListFind(view_, &out);
          want = model.find(key);
          break;
        }
        case 7:
        case 8:
        case 9:
        case 15:
          got = KRvf_ListNext(view_, &out);
          want = model.next();
          break;
        default:
          got = KRvf_ListPrev(view_, &out);
          want = model.prev();
          break;
      }
      ASSERT_EQ(got, want);
      if (want == 0) {
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(id_of(out), model.id);
      }
    }
  }
}

}  // namespace
}  // namespace vfstore::test
