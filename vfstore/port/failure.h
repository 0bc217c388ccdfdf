// The one failure type of vfstore, thrown by the core and by the platform layer below it.
#pragma once

#include <stdexcept>

namespace vfstore {

// Thrown by the core with the text of what failed (the core's texts are in src/messages.h). Only the export
// layer catches it, and turns it into the result the export documents.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A Failure for an object that is refused on open because another user could write it (see
// port::refuse_foreign); tools tell it apart from an object that does not exist.
class Refused : public Failure {
 public:
  using Failure::Failure;
};

}  // namespace vfstore
