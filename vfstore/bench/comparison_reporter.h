// Console output of Google Benchmark, followed by one table that sets each library figure beside
// its baseline.
#ifndef VFSTORE_BENCH_COMPARISON_REPORTER_H
#define VFSTORE_BENCH_COMPARISON_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"

namespace vfbench {

class ComparisonReporter : public benchmark::ConsoleReporter {
 public:
  explicit ComparisonReporter(Comparisons cases) : cases_(std::move(cases)) {}

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

  // False when a benchmark failed or a row lacks a figure.
  bool complete() const { return complete_; }

 private:
  struct Figure {
    double ns_per_op = 0;
    std::string error;  // empty when measured
  };
  std::string cell(const std::string& name) const;

  Comparisons cases_;
  std::map<std::string, Figure> figures_;
  bool complete_ = true;
};

}  // namespace vfbench

#endif
