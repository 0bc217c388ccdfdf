// What the work on one entry said, kept so that the thread emitting entries in walk order can
// say it later, exactly as it would have been said at once. Texts are kept packed (UTF-8 for the
// characters UTF-8 has, the same scheme stretched for any other wide value), a quarter of their
// wide size for most text, and every transcript knows the memory it holds.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mailmorph {

// A hook gets one finished text and shows it unchanged.
using OutputHook = void (*)(const std::wstring& text);

// Lossless packing of any wide text into bytes, and back.
std::string pack_text(std::wstring_view text);
std::wstring unpack_text(std::string_view packed);

struct TranscriptPiece {
  enum class Kind { kHook, kLogText, kLogError };
  Kind kind = Kind::kHook;
  OutputHook hook = nullptr;  // kHook: the hook the text was for
  std::string text;           // packed: the hook's text, or the log line's formatted message
  bool has_text = true;       // a log line may have no message
  std::string unit;           // packed; log lines: source unit and line tag
  int tag = 0;
  std::optional<std::string> description;  // packed; error lines
};

struct Transcript {
  std::vector<TranscriptPiece> pieces;
  size_t bytes = 0;  // held by the pieces, about

  void add(TranscriptPiece piece);
};

// A transcript as bytes for another process, and back: hooks travel as their place in `hooks`,
// which both sides list alike. Reading is false for bytes that are not such a record, or that
// name a hook outside `hooks`.
void write_transcript(const Transcript& transcript, std::span<const OutputHook> hooks, std::string& out);
bool read_transcript(std::string_view in, std::span<const OutputHook> hooks, Transcript& transcript);

// The transcript that the calling thread's reports and log lines go into instead of the hooks and
// the log, or null when they go out at once.
Transcript* recording_transcript();

// Makes the calling thread record into `transcript` for its lifetime.
class RecordingScope {
 public:
  explicit RecordingScope(Transcript& transcript);
  ~RecordingScope();
  RecordingScope(const RecordingScope&) = delete;
  RecordingScope& operator=(const RecordingScope&) = delete;

 private:
  Transcript* saved_;
};

}  // namespace mailmorph
