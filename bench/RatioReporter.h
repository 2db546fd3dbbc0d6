#pragma once
// The console report of Google Benchmark that also keeps each run's time, so that a program can
// print its figures beside their references (ratios) at the end.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace klt::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (auto& r : runs)
      times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

} // namespace klt::bench
