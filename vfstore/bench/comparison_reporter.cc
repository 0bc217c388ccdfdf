#include "comparison_reporter.h"

#include <cstdio>
#include <ostream>

namespace vfbench {
namespace {

constexpr const char* kTitle = "vfstore against the same work done directly (wall time per operation)";
constexpr const char* kRowFormat = "%-48s %14s %14s %8s\n";
constexpr const char* kMissing = "-";

std::string format(const char* pattern, double value) {
  char text[32];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

}  // namespace

void ComparisonReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.run_type != Run::RT_Iteration) continue;
    Figure figure;
    const auto ops = run.counters.find(kOpsCounter);
    if (run.error_occurred) {
      figure.error = run.error_message;
    } else if (ops == run.counters.end() || ops->second.value <= 0 || run.iterations == 0) {
      figure.error = "no operation count";
    } else {
      figure.ns_per_op =
          run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations) / ops->second.value;
    }
    figures_[run.benchmark_name()] = figure;
  }
}

std::string ComparisonReporter::cell(const std::string& name) const {
  const auto it = figures_.find(name);
  if (it == figures_.end() || !it->second.error.empty()) return kMissing;
  return format("%.1f", it->second.ns_per_op);
}

void ComparisonReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::ostream& out = GetOutputStream();
  char line[160];
  out << '\n' << kTitle << '\n';
  std::snprintf(line, sizeof line, kRowFormat, "case", "vfstore ns/op", "direct ns/op", "ratio");
  out << line;
  for (const Comparison& row : cases_) {
    const std::string library = row.base + std::string(kLibrarySuffix);
    const std::string direct = row.base + std::string(kDirectSuffix);
    const auto lib = figures_.find(library);
    const auto dir = figures_.find(direct);
    const bool measured = lib != figures_.end() && lib->second.error.empty() && dir != figures_.end() &&
                          dir->second.error.empty() && dir->second.ns_per_op > 0;
    // A filtered run leaves rows out on purpose; only a failed benchmark makes the run incomplete.
    if (!measured && (lib != figures_.end() || dir != figures_.end())) complete_ = false;
    if (lib == figures_.end() && dir == figures_.end()) continue;
    const std::string ratio =
        measured ? format("%.2f", lib->second.ns_per_op / dir->second.ns_per_op) : kMissing;
    std::snprintf(line, sizeof line, kRowFormat, row.label.c_str(), cell(library).c_str(),
                  cell(direct).c_str(), ratio.c_str());
    out << line;
  }
  for (const auto& [name, figure] : figures_) {
    if (!figure.error.empty()) out << name << ": " << figure.error << '\n';
  }
  out.flush();
}

}  // namespace vfbench
