// vfstorectl: what the shared objects of vfstore hold, for the administrator of the machine. It looks
// as an observer (src/observer.h): it joins nothing and counts as no user.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "port/failure.h"
#include "src/observer.h"
#include "src/store.h"

namespace {

using json = nlohmann::ordered_json;

constexpr int kExitFound = 0;
constexpr int kExitMissing = 1;
constexpr int kExitUsage = 2;
constexpr std::int64_t kMaxWaitMs = 3600000;
constexpr char kProgram[] = "vfstorectl";

std::string to_text(vfstore::port::LockState state) {
  switch (state) {
    case vfstore::port::LockState::kAbsent:
      return "absent";
    case vfstore::port::LockState::kFree:
      return "free";
    case vfstore::port::LockState::kHeld:
      return "held";
    case vfstore::port::LockState::kAbandoned:
      return "abandoned";
  }
  return "unknown";
}

std::string hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

// The bytes of an item other than its key: head, then tail.
std::string payload_hex(const _mitem& item) {
  return hex(item.head, sizeof item.head) + hex(item.tail, sizeof item.tail);
}

// Names are bytes; JSON text must be UTF-8, so bytes that are not become U+FFFD.
void print_json(const json& value) {
  std::cout << value.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
}

// Columns padded to their widest cell; numbers right-aligned, text left-aligned.
class Table {
 public:
  explicit Table(std::vector<std::string> header, std::vector<bool> right) : right_(std::move(right)) {
    rows_.push_back(std::move(header));
  }
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void print() const {
    std::vector<std::size_t> width(right_.size(), 0);
    for (const auto& row : rows_)
      for (std::size_t c = 0; c < row.size(); ++c)
        width[c] = std::max(width[c], row[c].size());
    for (const auto& row : rows_) {
      std::string line;
      for (std::size_t c = 0; c < row.size(); ++c) {
        const std::string pad(width[c] - row[c].size(), ' ');
        const bool last = c + 1 == row.size();
        line += right_[c] ? pad + row[c] : (last ? row[c] : row[c] + pad);
        if (!last) line += "  ";
      }
      std::cout << line << '\n';
    }
  }

 private:
  std::vector<bool> right_;
  std::vector<std::vector<std::string>> rows_;
};

int show_views(const std::string& segment, bool as_json) {
  vfstore::SegmentObserver observer(segment);
  const auto views = observer.views();
  if (as_json) {
    json list = json::array();
    for (const auto& view : views)
      list.push_back(
          {{"name", view.name}, {"users", view.users}, {"items", view.items}, {"lock", to_text(view.lock)}});
    print_json({{"segment", segment}, {"views", list}});
    return kExitFound;
  }
  Table table({"VIEW", "USERS", "ITEMS", "LOCK"}, {false, true, true, false});
  for (const auto& view : views)
    table.add({view.name, std::to_string(view.users), std::to_string(view.items), to_text(view.lock)});
  table.print();
  return kExitFound;
}

int dump_view(const std::string& view, const std::string& segment, std::int64_t wait_ms, bool as_json) {
  vfstore::SegmentObserver observer(segment);
  const auto items = observer.items(view, std::chrono::milliseconds(wait_ms));
  if (as_json) {
    json list = json::array();
    for (const auto& item : items)
      list.push_back({{"key", item.key}, {"payload", payload_hex(item)}});
    print_json({{"segment", segment}, {"view", view}, {"items", list}});
    return kExitFound;
  }
  Table table({"KEY", "PAYLOAD"}, {true, false});
  for (const auto& item : items)
    table.add({std::to_string(item.key), payload_hex(item)});
  table.print();
  return kExitFound;
}

// Damage first, then what is only unfinished; exit 1 when anything is damaged.
int check_segment(const std::string& segment, std::int64_t wait_ms, bool as_json) {
  vfstore::SegmentObserver observer(segment);
  const vfstore::CheckReport report = observer.check(std::chrono::milliseconds(wait_ms));
  if (as_json) {
    print_json({{"segment", segment}, {"damage", report.damage}, {"notes", report.notes}});
  } else {
    for (const auto& finding : report.damage)
      std::cout << "damaged: " << finding << '\n';
    for (const auto& note : report.notes)
      std::cout << "note: " << note << '\n';
    if (report.damage.empty()) std::cout << "segment " << segment << ": no damage found\n";
  }
  return report.damage.empty() ? kExitFound : kExitMissing;
}

// A number of milliseconds within the range a wait may have; CLI11 reports the text returned.
std::string milliseconds_check(const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return "'" + text + "' is no whole number of milliseconds";
  if (value < 0 || value > kMaxWaitMs) return "'" + text + "' is outside 0 to " + std::to_string(kMaxWaitMs);
  return "";
}

// Every queue that exists is shown; each missing one costs a line on standard error and exit status 1.
int show_queues(const std::vector<std::string>& names, bool as_json) {
  int status = kExitFound;
  json list = json::array();
  Table table({"QUEUE", "CAPACITY", "PACKAGE", "WAITING"}, {false, true, true, true});
  for (const auto& name : names) {
    try {
      const vfstore::QueueFigures figures = vfstore::observe_queue(name);
      list.push_back({{"name", name},
                      {"capacity", figures.capacity},
                      {"package_size", figures.package_size},
                      {"waiting", figures.pending}});
      table.add({name, std::to_string(figures.capacity), std::to_string(figures.package_size),
                 std::to_string(figures.pending)});
    } catch (const vfstore::Failure& failure) {
      std::cerr << "vfstorectl: " << failure.what() << '\n';
      status = kExitMissing;
    }
  }
  if (as_json)
    print_json({{"queues", list}});
  else if (!list.empty())
    table.print();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Shows what the shared lists and queues of vfstore hold, changing nothing.", kProgram};
  app.name(kProgram);  // errors and help name the program, not the path it was started by
  app.require_subcommand(1);
  app.fallthrough();  // --json may also follow the command
  app.set_version_flag("--version", VFSTORE_VERSION);
  bool as_json = false;
  app.add_flag("--json", as_json, "Write JSON instead of aligned text");

  std::string segment{vfstore::kDefaultSegmentName};
  auto* views = app.add_subcommand("views", "Every view of the segment: users, items, lock");
  views->add_option("SEGMENT", segment, "Segment name")->capture_default_str();

  std::string view;
  std::int64_t wait_ms = 5000;
  auto* dump = app.add_subcommand("dump", "The items of one view, taken under its lock");
  dump->add_option("VIEW", view, "View name")->required();
  dump->add_option("SEGMENT", segment, "Segment name")->capture_default_str();
  dump->add_option("--wait", wait_ms, "Milliseconds to wait for the view's lock")
      ->capture_default_str()
      ->check(CLI::Validator(milliseconds_check, "MILLISECONDS"));

  std::vector<std::string> queues;
  auto* queue = app.add_subcommand("queues", "Capacity, package size and packages waiting of queues");
  queue->add_option("NAME", queues, "Queue names")->required();

  auto* check = app.add_subcommand("check", "The full consistency check of a segment, read only");
  check->add_option("SEGMENT", segment, "Segment name")->capture_default_str();
  check->add_option("--wait", wait_ms, "Milliseconds to wait for each view's lock")
      ->capture_default_str()
      ->check(CLI::Validator(milliseconds_check, "MILLISECONDS"));

  // A first word that is no option and no command is named as such, rather than reported as a
  // missing command.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.starts_with("-")) continue;
    const auto known = app.get_subcommands([&](CLI::App* command) { return command->get_name() == word; });
    if (known.empty()) {
      std::cerr << kProgram << ": unknown command '" << word << "'\n";
      return kExitUsage;
    }
    break;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << kProgram << ": " << e.what() << '\n';
    return kExitUsage;
  }

  try {
    if (*views) return show_views(segment, as_json);
    if (*dump) return dump_view(view, segment, wait_ms, as_json);
    if (*check) return check_segment(segment, wait_ms, as_json);
    return show_queues(queues, as_json);
  } catch (const vfstore::Failure& failure) {
    std::cerr << kProgram << ": " << failure.what() << '\n';
    return kExitMissing;
  }
}
