/*
 * Benchmarks added with add_rounds run through Collector, which prints each run as the console
 * reporter does and also stores the run's real time per iteration, in milliseconds, under its side
 * name with the "#<round>" suffix removed. median, ratio and print_table then read these per-side
 * sample lists, together with any samples added directly through add. add_rounds must come before
 * run, because run only runs what is already registered.
 */
#include "bench/side_by_side.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace melodrin::bench {
namespace {

class Collector final : public benchmark::ConsoleReporter {
 public:
  explicit Collector(SideBySide& sides)
      : benchmark::ConsoleReporter(colour_output() ? OO_ColorTabular : OO_Tabular), m_sides(sides) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregate rows, runs with no iterations and failed runs are skipped, so only real
      // measurements become samples.
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      // "capture to boxes#3" is stored under "capture to boxes". A name without '#' is kept whole,
      // because rfind gives npos and substr(0, npos) takes everything. The time comes in the run's
      // own unit: 2500 in microseconds / 1e6 * 1e3 gives 2.5 ms.
      m_sides.add(name.substr(0, name.rfind('#')),
                  run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3);
    }
  }

 private:
  SideBySide& m_sides;
};

}  // namespace

bool colour_output() {
  const char* term = std::getenv("TERM");
  // Colour is used only when standard output is a terminal and TERM is set to something other than
  // "dumb".
  return ::isatty(STDOUT_FILENO) != 0 && term != nullptr && std::string(term) != "dumb";
}

void SideBySide::add_rounds(const std::vector<std::pair<std::string, Body>>& sides, int rounds,
                            const std::function<void(benchmark::internal::Benchmark*)>& configure) {
  // Rounds form the outer loop, so registration runs a#1, b#1, a#2, b#2 and the sides alternate
  // instead of running back to back.
  for (int round = 1; round <= rounds; ++round) {
    for (const auto& [side, body] : sides) {
      auto* run = benchmark::RegisterBenchmark((side + "#" + std::to_string(round)).c_str(), body);
      // configure is called after this, so it adds settings on top of real time.
      run->UseRealTime();
      if (configure) configure(run);
    }
  }
}

void SideBySide::run(int* argc, char** argv) {
  // Initialize takes the benchmark flags, such as a filter, out of argc and argv before the runs.
  benchmark::Initialize(argc, argv);
  Collector collector(*this);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
}

const std::vector<double>& SideBySide::samples(const std::string& side) const {
  // An unknown side gets this shared empty list, so callers always receive a valid reference.
  static const std::vector<double> none;
  const auto it = m_samples.find(side);
  return it == m_samples.end() ? none : it->second;
}

double SideBySide::median(const std::string& side) const {
  std::vector<double> sorted = samples(side);
  if (sorted.empty()) return 0;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t half = sorted.size() / 2;
  // {3,1,2} sorts to 1,2,3, half is 1, and the result is 2. {4,1,3,2} sorts to 1,2,3,4, half is 2,
  // and the result is (2+3)/2 = 2.5.
  return sorted.size() % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
}

double SideBySide::ratio(const std::string& side, const std::string& reference) const {
  const double ours = median(side);
  const double theirs = median(reference);
  // Medians of 3 and 2 give 1.5. A missing side has a median of 0, which makes the result 0
  // instead of a division by zero.
  return ours > 0 && theirs > 0 ? ours / theirs : 0;
}

void SideBySide::print_table(const std::string& title, const std::string& unit, const std::vector<std::string>& sides,
                             const std::string& reference) const {
  std::printf("\n%-32s %12s %21s %8s\n", title.c_str(), ("median " + unit).c_str(), "range", "ratio");
  for (const std::string& side : sides) {
    const std::vector<double>& all = samples(side);
    // Sides with no samples, for example ones filtered out at run time, get no row.
    if (all.empty()) continue;
    const auto [low, high] = std::minmax_element(all.begin(), all.end());
    std::printf("%-32s %12.3f %10.3f..%-9.3f %8.2f   (%zu rounds)\n", side.c_str(), median(side), *low, *high,
                ratio(side, reference), all.size());
  }
}

}  // namespace melodrin::bench
