// The texts that vfstore's failures carry, in one place. Callers never see them as results; with
// VFSTORE_DEBUG=1 set, the export layer writes them to standard error.
#pragma once

namespace vfstore::message {

inline constexpr char kStorageFailed[] = "view storage failed to be constructed/opened";
inline constexpr char kMutexFailed[] = "failed to open/create mutex";
inline constexpr char kQueueFailed[] = "interprocess_queue failed to be constructed/opened";
inline constexpr char kSendFailed[] = "failed to send a package";
inline constexpr char kReceiveFailed[] = "failed to receive a package";
inline constexpr char kUnloaded[] = "the library is being unloaded";
inline constexpr char kListFull[] = "the segment has no room for the item";
inline constexpr char kNoRoomForView[] = "the segment has no room for the view's objects";
// Damage found in the segment: "segment damaged: " and what was found.
inline constexpr char kSegmentDamaged[] = "segment damaged: ";
inline constexpr char kBadListLink[] = "a list link leads out of the heap or is misaligned";
inline constexpr char kListCircle[] = "a list runs in a circle";
inline constexpr char kBadFreeBlock[] = "the free list leads to no free block of the heap";
inline constexpr char kFreeListCircle[] = "the free list runs in a circle";
inline constexpr char kBadBlock[] = "a block freed is no allocated block of the heap";
inline constexpr char kBadEntry[] = "a directory link leads to no entry";
inline constexpr char kDirectoryCircle[] = "the directory runs in a circle";
inline constexpr char kDirectoryCount[] = "the directory holds another number of entries than recorded";
inline constexpr char kNoSuchEntry[] = "an object destroyed is not in the directory";
inline constexpr char kBadDestruction[] = "the list being destroyed lies outside the heap";
inline constexpr char kBadUserCount[] = "a view's user count is out of range";
inline constexpr char kSegmentLockBusy[] =
    "the segment's lock was not had within the wait: its holder is stopped or does not let it go";
inline constexpr char kJournalFull[] = "a segment operation outgrew its journal";

}  // namespace vfstore::message

// Texts of the observer (src/observer.h), which administrators' tools print as they are; the name of
// the object comes first.
namespace vfstore::message {

inline constexpr char kNoSegment[] = "no such segment (no live process is attached to it)";
inline constexpr char kNotASegment[] = "not a segment of this store, or one still being created";
inline constexpr char kNoView[] = "no such view in the segment";
inline constexpr char kNoViewLock[] = "the view's lock does not exist (no live process has the view open)";
inline constexpr char kViewLockBusy[] = "the view's lock is held by another thread; not had within %lld ms";
inline constexpr char kNoQueue[] = "no such queue (no live process has it open)";
inline constexpr char kNotAQueue[] = "not a queue of this store, or one still being created";

}  // namespace vfstore::message
