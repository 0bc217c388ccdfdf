// A segment overwritten by a stray writer, as the input says: a good segment with views, items and a
// free list is built, the input's patches are written over it, and then every kind of call runs on
// it: lock, walks both ways, add, find, remove, erase, attach and detach (the last one destroying a
// list). Whatever the damage, each call must return; none may crash, hang or leak.
//
// The input is a run of patches, each a 4-byte offset into the segment (taken modulo its size), a
// length byte (1 to 8 bytes are written) and the bytes. The segment's own lock is never patched: a
// robust mutex overwritten by a stray writer is beyond what the library can check.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "src/segment.h"
#include "src/store.h"
#include "vfstore.h"

namespace {

constexpr std::int32_t kSegmentBytes = 64 << 10;

std::string name(const char* what) {
  return "vfs-fuzz-" + std::to_string(::getpid()) + "-" + what;
}

_mitem item_with(std::uint32_t key) {
  _mitem item{};
  item.key = key;
  item.head[0] = static_cast<unsigned char>(key);
  return item;
}

// Two views with items, and a third one come and gone, so that the heap has free blocks and the pool
// free nodes.
void build(ViewHandle* views[2]) {
  ViewHandle* passing = KRvf_ViewAttach(name("passing").c_str());
  for (std::uint32_t key = 1; key <= 12; ++key) {
    const _mitem item = item_with(key);
    KRvf_ListAdd(views[key % 2], &item);
    KRvf_ListAdd(passing, &item);
  }
  const _mitem gone = item_with(4);
  KRvf_ListRemove(views[0], &gone);
  KRvf_ViewDetach(passing);
}

bool in_lock(std::size_t offset) {
  const std::size_t begin = offsetof(vfstore::SegmentHeader, lock);
  return offset + 8 > begin && offset < begin + sizeof(vfstore::port::SharedMutex);
}

void patch(const std::uint8_t* data, std::size_t size) {
  vfstore::Segment& segment = vfstore::Store::instance().storage().segment();
  auto* base = segment.at<std::uint8_t>(0);
  const std::size_t bytes = vfstore::kSegmentHeaderBytes + kSegmentBytes;
  while (size >= 6) {
    std::uint32_t offset;
    std::memcpy(&offset, data, sizeof offset);
    const std::size_t length = std::min<std::size_t>(data[4] % 8 + 1, size - 5);
    const std::size_t at = offset % (bytes - 8);
    if (!in_lock(at)) std::memcpy(base + at, data + 5, length);
    data += 5 + length;
    size -= 5 + length;
  }
}

void use(ViewHandle* view) {
  if (KRvf_ViewLock(view) != 0) return;
  _mitem* item = nullptr;
  int moves = 0;
  for (std::int32_t rc = KRvf_ListFirst(view, &item); rc == 0 && moves < 10000;
       rc = KRvf_ListNext(view, &item))
    ++moves;
  moves = 0;
  for (std::int32_t rc = KRvf_ListLast(view, &item); rc == 0 && moves < 10000;
       rc = KRvf_ListPrev(view, &item))
    ++moves;
  const _mitem more = item_with(40);
  KRvf_ListAdd(view, &more);
  _mitem probe = item_with(7);
  _mitem* slot = &probe;
  KRvf_ListFind(view, &slot);
  KRvf_ListRemove(view, &probe);
  KRvf_ListSize(view);
  KRvf_ListErase(view);
  KRvf_ViewUnlock(view);
  std::int32_t users = 0;
  KRvf_ViewUsers(view, &users);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string segment = "/" + name("segment");
  if (KRshm_SegmentAttach(segment.c_str(), kSegmentBytes) != 0) return 0;
  ViewHandle* views[2] = {KRvf_ViewAttach(name("a").c_str()), KRvf_ViewAttach(name("b").c_str())};
  build(views);
  patch(data, size);
  for (ViewHandle* view : views)
    use(view);
  ViewHandle* newcomer = KRvf_ViewAttach(name("c").c_str());
  use(newcomer);
  KRvf_ViewDetach(newcomer);
  for (ViewHandle* view : views)
    KRvf_ViewDetach(view);
  vfstore::Store::instance().reset();  // the last user: the segment goes with it
  return 0;
}
