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
inline constexpr char kSegmentDamaged[] = "the segment's heap or directory is damaged";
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
