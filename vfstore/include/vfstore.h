/*
 * vfstore: named lists of fixed 236-byte records shared by the processes of one machine, kept in
 * one named shared-memory segment, plus named FIFO queues of 32-byte packages.
 *
 * Results are 32-bit integers: 0 for success, 1, 2 or 3 for failures and cursor positions as each
 * function says. Attach functions return a handle, or NULL on failure. No function throws or aborts.
 * Nothing is written to the console, unless the environment variable VFSTORE_DEBUG is 1: failures
 * are then described on standard error, one line each.
 *
 * Every function accepts NULL for any pointer argument (handle, name, item, slot, package, count)
 * and then answers its failure result, the result given below for a failure or, where a function
 * has none, its "always" result, touching nothing. A slot that is not NULL is set to NULL then.
 *
 * No call waits for ever on another process: the view lock waits at most 60000 ms, and so do the
 * segment's own lock (taken by attach, detach, add, remove, erase and KRvf_ViewUsers) and the gate
 * of an object's lifetime file (taken by the first use of a segment, view lock or queue); a wait
 * that ends answers the call's failure result. So does a segment found damaged, and an object that
 * another user could write or that belongs to a user outside the caller's groups (objects are made
 * 0660 less the umask).
 *
 * Handles are owned by the caller from attach until detach. Item addresses handed out by the list
 * functions point into the shared segment; they stay valid while the item is in the list, and are
 * used only while the caller holds the view lock.
 */
#pragma once

/* The version of this header's library; plain constants for #if, not exported symbols. */
#define VFSTORE_VERSION_MAJOR 1
#define VFSTORE_VERSION_MINOR 0
#define VFSTORE_VERSION_PATCH 0

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VFSTORE_API __attribute__((visibility("default")))
#else
#define VFSTORE_API
#endif

/* The shared record. Only the key is read by the store; every other byte belongs to the caller. */
typedef struct _mitem {
  unsigned char head[112];
  uint32_t key; /* two records match when their keys are equal bit for bit */
  unsigned char tail[120];
} _mitem;

#ifdef __cplusplus
#define VFSTORE_STATIC_ASSERT static_assert
#else
#define VFSTORE_STATIC_ASSERT _Static_assert
#endif
VFSTORE_STATIC_ASSERT(sizeof(_mitem) == 236, "_mitem is a 236-byte cross-process record");
VFSTORE_STATIC_ASSERT(offsetof(_mitem, key) == 112, "_mitem key sits at offset 112");

/* Size of one queue package, in bytes. */
#define KRVF_PACKAGE_SIZE 32

typedef struct ViewHandle ViewHandle;   /* one process's attachment to a named list */
typedef struct QueueHandle QueueHandle; /* one process's attachment to a named queue */

/* Segment ------------------------------------------------------------------------------------ */

/* Names the segment (default "/DefaultStorage") and its size in bytes, used when this process
 * first needs the segment: it is opened when it exists (size ignored) or created with `size`.
 * 0 when the process is attached afterwards (now or earlier; later names are then ignored),
 * 1 when the segment could be neither opened nor created. */
VFSTORE_API int32_t KRshm_SegmentAttach(const char* name, int32_t size);

/* Views -------------------------------------------------------------------------------------- */

/* Attaches to the list named `name`, creating it empty on first use, and raises its user count.
 * NULL when the segment is unreachable, the name is 260 characters or longer, the lock cannot be
 * opened, or the segment is full. */
VFSTORE_API ViewHandle* KRvf_ViewAttach(const char* name);

/* Lowers the user count and releases the handle; the last detach of a name destroys its list and
 * every item in it. Always 0, also for NULL. */
VFSTORE_API int32_t KRvf_ViewDetach(ViewHandle* view);

/* Takes the system-wide lock named after the view, waiting at most 60000 ms. The lock belongs to
 * the calling thread and is re-entrant for it. 0 when the caller holds it, 1 otherwise. */
VFSTORE_API int32_t KRvf_ViewLock(ViewHandle* view);

/* Releases the view lock once on behalf of the calling thread. Always 0. */
VFSTORE_API int32_t KRvf_ViewUnlock(ViewHandle* view);

/* Writes the number of handles attached to the view's name, over all processes. 0 with *users
 * written, 1 on failure with *users untouched. */
VFSTORE_API int32_t KRvf_ViewUsers(ViewHandle* view, int32_t* users);

/* Lists. None takes a lock: callers bracket their list work with KRvf_ViewLock/KRvf_ViewUnlock.
 * An item slot is the address of a caller's `_mitem*`. -------------------------------------- */

/* Appends a copy of *item at the tail. 0 when appended; 1 when the segment has no room (the list
 * is then unchanged) or a pointer is NULL. The cursor is not moved. */
VFSTORE_API int32_t KRvf_ListAdd(ViewHandle* view, const _mitem* item);

/* Removes every item. Always 0. The cursor is not moved. */
VFSTORE_API int32_t KRvf_ListErase(ViewHandle* view);

/* Removes the first item whose key equals key->key. 0 removed (cursor before first); 3 no match
 * (cursor unpositioned). */
VFSTORE_API int32_t KRvf_ListRemove(ViewHandle* view, const _mitem* key);

/* On entry *slot points at a record whose key is sought. 0 found: *slot is the first matching
 * item and becomes current; 2 not found (or *slot NULL): *slot is NULL. */
VFSTORE_API int32_t KRvf_ListFind(ViewHandle* view, _mitem** slot);

/* Number of items; 0 for NULL. */
VFSTORE_API int32_t KRvf_ListSize(ViewHandle* view);

/* 1 when the list has no item (or the handle is NULL), else 0. */
VFSTORE_API int32_t KRvf_ListIsEmpty(ViewHandle* view);

/* Cursor moves. 0 with *slot the new current item; 2 (First, Last, Next) or 1 (Prev) when there
 * is no such item or a pointer is NULL; 3 (Next, Prev) when the current item is no longer in the
 * list or the cursor is unpositioned. */
VFSTORE_API int32_t KRvf_ListFirst(ViewHandle* view, _mitem** slot);
VFSTORE_API int32_t KRvf_ListLast(ViewHandle* view, _mitem** slot);
VFSTORE_API int32_t KRvf_ListNext(ViewHandle* view, _mitem** slot);
VFSTORE_API int32_t KRvf_ListPrev(ViewHandle* view, _mitem** slot);

/* Put the cursor before the first item, or after the last. Always 0. */
VFSTORE_API int32_t KRvf_ListSetStart(ViewHandle* view);
VFSTORE_API int32_t KRvf_ListSetEnd(ViewHandle* view);

/* The cursor's before-first and after-last flags, 0 or 1; 0 for NULL. */
VFSTORE_API int32_t KRvf_ListIsStart(ViewHandle* view);
VFSTORE_API int32_t KRvf_ListIsEnd(ViewHandle* view);

/* Writes the current item's address, or NULL when the cursor is not at an item. Always 0. */
VFSTORE_API int32_t KRvf_ListGetCurrent(ViewHandle* view, _mitem** slot);

/* Queues --------------------------------------------------------------------------------------- */

/* Opens the queue named `name`, or creates it with room for `capacity` packages. A process that
 * opens an existing queue gets its creator's capacity. NULL on failure or when capacity < 1. */
VFSTORE_API QueueHandle* KRvf_QueueAttach(const char* name, int32_t capacity);

/* Sends the KRVF_PACKAGE_SIZE bytes at `package`, waiting while the queue is full. 0 sent,
 * 1 refused (or a pointer is NULL). */
VFSTORE_API int32_t KRvf_QueueSend(QueueHandle* queue, const void* package);

/* Takes the oldest package into the KRVF_PACKAGE_SIZE bytes at `package`, waiting while the queue
 * is empty. 0 received, 1 failure (or a pointer is NULL). */
VFSTORE_API int32_t KRvf_QueueRecv(QueueHandle* queue, void* package);

/* Releases the handle; NULL is accepted. The last detach of a name ends the queue. Always 0. */
VFSTORE_API int32_t KRvf_QueueDetach(QueueHandle* queue);

#ifdef __cplusplus
}
#endif
