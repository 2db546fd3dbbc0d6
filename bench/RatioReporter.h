#pragma once
// The console report of Google Benchmark that also keeps each run's time, so that a program can
// print its figures beside their references (ratios) at the end. With repetitions a benchmark's
// time is the median of its repetitions, as a shared machine's figures are compared.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace klt::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (auto& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      times[r.run_name.str()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

} // namespace klt::bench
