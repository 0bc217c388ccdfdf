#include "src/binding.h"

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "rpc/no_destructor.h"
#include "rpc/resolver.h"

#include "src/debug.h"
#include "src/procedures.h"

namespace notifyclient {
namespace {

constexpr std::u16string_view kLocal = u"ncalrpc";
constexpr std::u16string_view kTcp = u"ncacn_ip_tcp";
constexpr std::u16string_view kSpx = u"ncacn_spx";

// UTF-16 to UTF-8 for the resolver; throws on an unpaired surrogate.
std::string to_utf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      throw rpc::Error(rpc::kStatusInvalidBinding, "network address is not valid UTF-16");
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Every binding handle alive in the process, so that a fork can reach their locks and connections:
// a list threaded through the handles themselves, so that it owns no memory that an unload of the
// library would lose.
std::mutex& registry_mutex() {
  static rpc::NoDestructor<std::mutex> m;
  return *m;
}
BindingHandle* registry_head = nullptr;  // under registry_mutex()

}  // namespace

// The fork handlers. Lock order, outermost first: BindingState, the registry, each handle, the
// runtime's settings; no other path takes two of them in another order.
struct ForkGuard {
  static void prepare() {
    BindingState::instance().mutex_.lock();
    registry_mutex().lock();
    for (BindingHandle* h = registry_head; h != nullptr; h = h->next_)
      h->mutex_.lock();
    rpc::settings_before_fork();
  }
  // The forking thread holds every lock, in the parent and in the child alike (which has no other
  // thread): both release them. The locks are plain mutexes, whose release glibc does not tie to
  // the holder's thread id, which the child no longer has; a reader-writer lock does.
  static void parent() { release_all(); }
  static void child() {
    for (BindingHandle* h = registry_head; h != nullptr; h = h->next_)
      h->discard_inherited();
    release_all();
  }
  static void release_all() {
    rpc::settings_after_fork();
    for (BindingHandle* h = registry_head; h != nullptr; h = h->next_)
      h->mutex_.unlock();
    registry_mutex().unlock();
    BindingState::instance().mutex_.unlock();
  }
};

// ---- BindingHandle ----

BindingHandle::BindingHandle(rpc::Target target) : target_(std::move(target)) {
  std::lock_guard lock(registry_mutex());
  next_ = registry_head;
  if (next_ != nullptr) next_->prev_ = this;
  registry_head = this;
}

BindingHandle::~BindingHandle() {
  std::lock_guard lock(registry_mutex());
  (prev_ != nullptr ? prev_->next_ : registry_head) = next_;
  if (next_ != nullptr) next_->prev_ = prev_;
}

void BindingHandle::discard_inherited() {
  idle_.clear();  // closes each socket; nothing is sent
  for (rpc::Association* a : busy_)
    a->abandon();  // owned by a thread that is not in this process
  busy_.clear();
}

void BindingHandle::forget(const rpc::Association* association) {
  std::lock_guard lock(mutex_);
  std::erase(busy_, association);
}

std::shared_ptr<BindingHandle> BindingHandle::make(const std::u16string& string_binding) {
  size_t colon = string_binding.find(u':');
  if (colon == std::u16string::npos) throw rpc::Error(rpc::kStatusInvalidBinding, "no protocol sequence");
  std::u16string_view protseq = std::u16string_view(string_binding).substr(0, colon);
  std::u16string_view address = std::u16string_view(string_binding).substr(colon + 1);
  rpc::Target target;
  if (protseq == kLocal) {
    target.protseq = rpc::Protseq::kLocal;
  } else if (protseq == kTcp && !address.empty()) {
    target.protseq = rpc::Protseq::kTcp;
    target.address = to_utf8(address);
  } else if (protseq == kSpx) {
    throw rpc::Error(rpc::kStatusProtseqNotSupported, "no SPX on this platform");
  } else {
    throw rpc::Error(rpc::kStatusInvalidBinding, "unknown protocol sequence");
  }
  return std::make_shared<BindingHandle>(std::move(target));
}

std::unique_ptr<rpc::Association> BindingHandle::acquire(rpc::Deadline deadline) {
  std::optional<rpc::Endpoint> endpoint;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto a = std::move(idle_.back());
      idle_.pop_back();
      busy_.push_back(a.get());
      return a;
    }
    endpoint = endpoint_;
  }
  rpc::Settings settings = rpc::current_settings();
  if (!endpoint) {
    endpoint = rpc::resolve_endpoint(target_, kInterface, settings, deadline);
    std::lock_guard lock(mutex_);
    if (!endpoint_) endpoint_ = endpoint;
  }
  std::unique_ptr<rpc::Association> a;
  try {
    a = rpc::Association::open(*endpoint, kInterface, settings, deadline);
  } catch (rpc::Error& e) {
    e.at_endpoint(rpc::describe(*endpoint, target_.address));
    throw;
  }
  std::lock_guard lock(mutex_);
  busy_.push_back(a.get());
  return a;
}

void BindingHandle::release(std::unique_ptr<rpc::Association> association) {
  std::lock_guard lock(mutex_);
  std::erase(busy_, association.get());
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(association));
}

rpc::Reply BindingHandle::call(uint16_t opnum, std::span<const uint8_t> body) {
  rpc::Deadline deadline = rpc::deadline_after(rpc::current_settings().timeout_ms);
  std::unique_ptr<rpc::Association> association = acquire(deadline);
  rpc::Reply reply;
  try {
    reply = association->call(opnum, body, deadline);
  } catch (rpc::Error& e) {
    forget(association.get());  // then the failed connection is closed
    std::lock_guard lock(mutex_);
    if (endpoint_) e.at_endpoint(rpc::describe(*endpoint_, target_.address));
    throw;
  } catch (...) {
    forget(association.get());
    throw;
  }
  release(std::move(association));
  return reply;
}

size_t BindingHandle::idle_connections() {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

// ---- BindingState ----

BindingState& BindingState::instance() {
  static rpc::NoDestructor<BindingState> state;  // the unload hook runs during static destruction
  return *state;
}

BindingState::BindingState() {
  // Registered once with the state itself, so no call can run before the handlers are in place.
  ::pthread_atfork(&ForkGuard::prepare, &ForkGuard::parent, &ForkGuard::child);
}

void BindingState::release_locked() {
  handle_.reset();
  string_binding_.reset();
}

int32_t BindingState::set_env(const char16_t* network_address, int32_t use_spx) {
  std::optional<rpc::Error> failure;
  int32_t status;
  {
    std::lock_guard lock(mutex_);
    status = set_env_locked(network_address, use_spx, &failure);
  }
  if (failure) debug::failed_attempt("notifyclient_SetEnv", 1, *failure);
  return status;
}

int32_t BindingState::set_env_locked(const char16_t* network_address, int32_t use_spx,
                                     std::optional<rpc::Error>* failure) {
  if (string_binding_) release_locked();
  std::u16string address;
  if (network_address != nullptr) {
    // The composed binding has room for 127 units; a longer address cannot be composed. The text is
    // looked at no further than that, however long the caller's string is.
    size_t units = 0;
    while (units <= kMaxAddressUnits && network_address[units] != u'\0')
      ++units;
    if (units > kMaxAddressUnits) {
      if (failure)
        failure->emplace(rpc::kStatusInvalidBinding, "network address longer than 127 units",
                         rpc::Step::kBinding);
      return kErrNoService;
    }
    address.assign(network_address, units);
  }
  std::u16string_view protseq = address.empty() ? kLocal : use_spx == 0 ? kTcp : kSpx;
  string_binding_ = std::u16string(protseq) + u":" + address;
  try {
    handle_ = BindingHandle::make(*string_binding_);
  } catch (const rpc::Error& e) {
    if (failure) failure->emplace(e).at_step(rpc::Step::kBinding);
    return kErrNoService;
  }
  return 0;
}

BindingState::Ensured BindingState::ensure() {
  std::lock_guard lock(mutex_);
  if (handle_) return {0, handle_, std::nullopt};
  if (!string_binding_) {
    Ensured out{0, nullptr, std::nullopt};
    out.status = set_env_locked(nullptr, 0, &out.failure);
    out.handle = handle_;
    return out;
  }
  if (!handle_) {
    try {
      handle_ = BindingHandle::make(*string_binding_);
    } catch (const rpc::Error& e) {
      Ensured out{kErrNoService, nullptr, e};
      out.failure->at_step(rpc::Step::kBinding);
      return out;
    }
  }
  return {0, handle_, std::nullopt};
}

void BindingState::drop(const std::shared_ptr<BindingHandle>& failed) {
  std::lock_guard lock(mutex_);
  if (handle_ == failed) handle_.reset();
}

void BindingState::unload() {
  std::lock_guard lock(mutex_);
  release_locked();
}

std::optional<std::u16string> BindingState::string_binding() {
  std::lock_guard lock(mutex_);
  return string_binding_;
}

bool BindingState::unbound() {
  std::lock_guard lock(mutex_);
  return handle_ == nullptr;
}

std::shared_ptr<BindingHandle> BindingState::current_handle() {
  std::lock_guard lock(mutex_);
  return handle_;
}

void load_hook() {
  rpc::init_resolver();
  BindingState::instance().set_env(nullptr, 0);  // a failure is retried by the first call
}

void unload_hook() {
  BindingState::instance().unload();
}

}  // namespace notifyclient
