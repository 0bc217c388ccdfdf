// The C face of vfstore. The only place that catches: every failure becomes the result the export
// documents, and nothing else leaves an export. A null pointer argument answers the export's failure
// result before anything is touched.
#include <exception>
#include <string>

#include "port/failure.h"
#include "port/platform.h"
#include "src/handles.h"
#include "src/list.h"
#include "src/store.h"
#include "vfstore.h"

namespace {

using vfstore::Move;
using vfstore::resolve;

// Runs `body`, answering `on_failure` when it throws. The failure's text goes to the debug log.
template <class Result, class Body>
Result guarded(const char* export_name, Result on_failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& failure) {
    vfstore::port::debug_log(std::string(export_name).append(": ").append(failure.what()));
  } catch (...) {
    vfstore::port::debug_log(std::string(export_name).append(": unknown failure"));
  }
  return on_failure;
}

int32_t answer(Move move) {
  return static_cast<int32_t>(move);
}

// Runs a find or a move, which writes its item (or null) through `out`; when it fails the slot is
// left null, as for a find or move that met nothing.
template <class Body>
int32_t move_to(const char* export_name, Move on_failure, _mitem** slot, Body&& body) noexcept {
  _mitem* out = *slot;
  bool done = false;
  const int32_t rc = guarded(export_name, answer(on_failure), [&] {
    const Move move = body(out);
    done = true;
    return answer(move);
  });
  *slot = done ? out : nullptr;
  return rc;
}

}  // namespace

extern "C" {

int32_t KRshm_SegmentAttach(const char* name, int32_t size) {
  if (name == nullptr) return 1;
  return guarded(__func__, 1, [&] {
    vfstore::Store::instance().attach(name, size);
    return 0;
  });
}

ViewHandle* KRvf_ViewAttach(const char* name) {
  if (name == nullptr) return nullptr;
  return guarded<ViewHandle*>(__func__, nullptr,
                              [&] { return vfstore::make_handle(vfstore::View::attach(name)); });
}

int32_t KRvf_ViewDetach(ViewHandle* view) {
  auto owned = vfstore::release(view);
  if (!owned) return 0;
  return guarded(__func__, 0, [&] {
    owned->detach();
    return 0;
  });
}

int32_t KRvf_ViewLock(ViewHandle* view) {
  vfstore::View* rep = resolve(view);
  if (rep == nullptr) return 1;
  return guarded(__func__, 1, [&] { return rep->lock() ? 0 : 1; });
}

int32_t KRvf_ViewUnlock(ViewHandle* view) {
  if (vfstore::View* rep = resolve(view)) rep->unlock();
  return 0;
}

int32_t KRvf_ViewUsers(ViewHandle* view, int32_t* users) {
  vfstore::View* rep = resolve(view);
  if (rep == nullptr || users == nullptr) return 1;
  return guarded(__func__, 1, [&] {
    *users = rep->users();
    return 0;
  });
}

int32_t KRvf_ListAdd(ViewHandle* view, const _mitem* item) {
  vfstore::View* rep = resolve(view);
  if (rep == nullptr || item == nullptr) return 1;
  return guarded(__func__, 1, [&] {
    vfstore::list_add(*rep, *item);
    return 0;
  });
}

int32_t KRvf_ListErase(ViewHandle* view) {
  vfstore::View* rep = resolve(view);
  if (rep == nullptr) return 0;
  return guarded(__func__, 0, [&] {
    vfstore::list_erase(*rep);
    return 0;
  });
}

int32_t KRvf_ListRemove(ViewHandle* view, const _mitem* key) {
  vfstore::View* rep = resolve(view);
  if (rep == nullptr || key == nullptr) return answer(Move::kGone);
  return guarded(__func__, answer(Move::kGone), [&] { return answer(vfstore::list_remove(*rep, key->key)); });
}

int32_t KRvf_ListFind(ViewHandle* view, _mitem** slot) {
  vfstore::View* rep = resolve(view);
  if (slot == nullptr) return answer(Move::kNoFurther);
  if (rep == nullptr || *slot == nullptr) {
    *slot = nullptr;
    return answer(Move::kNoFurther);
  }
  const std::uint32_t key = (*slot)->key;
  return move_to(__func__, Move::kNoFurther, slot,
                 [&](_mitem*& out) { return vfstore::list_find(*rep, key, out); });
}

int32_t KRvf_ListSize(ViewHandle* view) {
  vfstore::View* rep = resolve(view);
  if (rep == nullptr) return 0;
  return guarded(__func__, 0, [&] { return static_cast<int32_t>(vfstore::list_size(*rep)); });
}

int32_t KRvf_ListIsEmpty(ViewHandle* view) {
  vfstore::View* rep = resolve(view);
  if (rep == nullptr) return 1;
  return guarded(__func__, 1, [&] { return vfstore::list_size(*rep) == 0 ? 1 : 0; });
}

int32_t KRvf_ListFirst(ViewHandle* view, _mitem** slot) {
  vfstore::View* rep = resolve(view);
  if (rep == nullptr || slot == nullptr) return answer(Move::kNoFurther);
  return move_to(__func__, Move::kNoFurther, slot,
                 [&](_mitem*& out) { return vfstore::list_first(*rep, out); });
}

int32_t KRvf_ListLast(ViewHandle* view, _mitem** slot) {
  vfstore::View* rep = resolve(view);
  if (rep == nullptr || slot == nullptr) return answer(Move::kNoFurther);
  return move_to(__func__, Move::kNoFurther, slot,
                 [&](_mitem*& out) { return vfstore::list_last(*rep, out); });
}

int32_t KRvf_ListNext(ViewHandle* view, _mitem** slot) {
  vfstore::View* rep = resolve(view);
  if (rep == nullptr || slot == nullptr) return answer(Move::kNoFurther);
  return move_to(__func__, Move::kNoFurther, slot,
                 [&](_mitem*& out) { return vfstore::list_next(*rep, out); });
}

int32_t KRvf_ListPrev(ViewHandle* view, _mitem** slot) {
  vfstore::View* rep = resolve(view);
  if (rep == nullptr || slot == nullptr) return answer(Move::kNoEarlier);
  return move_to(__func__, Move::kNoEarlier, slot,
                 [&](_mitem*& out) { return vfstore::list_prev(*rep, out); });
}

int32_t KRvf_ListSetStart(ViewHandle* view) {
  if (vfstore::View* rep = resolve(view)) rep->move_cursor().before_first();
  return 0;
}

int32_t KRvf_ListSetEnd(ViewHandle* view) {
  if (vfstore::View* rep = resolve(view)) rep->move_cursor().after_last();
  return 0;
}

int32_t KRvf_ListIsStart(ViewHandle* view) {
  vfstore::View* rep = resolve(view);
  return rep != nullptr && rep->cursor().start ? 1 : 0;
}

int32_t KRvf_ListIsEnd(ViewHandle* view) {
  vfstore::View* rep = resolve(view);
  return rep != nullptr && rep->cursor().end ? 1 : 0;
}

int32_t KRvf_ListGetCurrent(ViewHandle* view, _mitem** slot) {
  if (slot == nullptr) return 0;
  vfstore::View* rep = resolve(view);
  *slot = rep != nullptr ? rep->cursor().current : nullptr;
  return 0;
}

QueueHandle* KRvf_QueueAttach(const char* name, int32_t capacity) {
  if (name == nullptr) return nullptr;
  return guarded<QueueHandle*>(__func__, nullptr, [&] {
    return vfstore::make_handle(std::make_unique<vfstore::Queue>(name, capacity));
  });
}

int32_t KRvf_QueueSend(QueueHandle* queue, const void* package) {
  vfstore::Queue* rep = resolve(queue);
  if (rep == nullptr || package == nullptr) return 1;
  return guarded(__func__, 1, [&] {
    rep->send(vfstore::Package(static_cast<const std::byte*>(package), vfstore::kPackageSize));
    return 0;
  });
}

int32_t KRvf_QueueRecv(QueueHandle* queue, void* package) {
  vfstore::Queue* rep = resolve(queue);
  if (rep == nullptr || package == nullptr) return 1;
  return guarded(__func__, 1, [&] {
    rep->receive(vfstore::PackageRoom(static_cast<std::byte*>(package), vfstore::kPackageSize));
    return 0;
  });
}

int32_t KRvf_QueueDetach(QueueHandle* queue) {
  vfstore::release(queue);
  return 0;
}

}  // extern "C"
