// The texts that vfstore's internal failures carry, in one place.
#ifndef VFSTORE_SRC_MESSAGES_H
#define VFSTORE_SRC_MESSAGES_H

#include <stdexcept>

namespace vfstore {

namespace message {
inline constexpr const char* kStorageFailed = "view storage failed to be constructed/opened";
inline constexpr const char* kMutexFailed = "failed to open/create mutex";
inline constexpr const char* kQueueFailed = "nterprocess_queue failed to be constructed/opened";
inline constexpr const char* kSendFailed = "failed to send a package";
inline constexpr const char* kReceiveFailed = "failed to receive a package";
}  // namespace message

// An internal failure. Only the export layer catches it.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vfstore

#endif  // VFSTORE_SRC_MESSAGES_H
