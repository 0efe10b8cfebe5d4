// How every benchmark here reports: each side of a comparison is sampled in
// rounds that alternate between the sides, so that both see the same drift
// of a shared machine; a side's figure is the median of its rounds, and the
// ratio is against the reference side of the same run.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace melodrin::bench {

// Whether standard output is a terminal; colour codes go nowhere else.
bool colour_output();

class SideBySide {
 public:
  using Body = std::function<void(benchmark::State&)>;

  // One benchmark per side and round, in the order given, round after round.
  // configure sets each run up (its unit, time or iterations); every run
  // uses real time. The runs are named "<side>#<round>".
  void add_rounds(const std::vector<std::pair<std::string, Body>>& sides, int rounds,
                  const std::function<void(benchmark::internal::Benchmark*)>& configure = {});
  // Runs what was added, showing each run on the console, and keeps each
  // run's real time per iteration, in milliseconds.
  void run(int* argc, char** argv);

  // A sample taken some other way, in the side's own unit.
  void add(const std::string& side, double value) { m_samples[side].push_back(value); }
  const std::vector<double>& samples(const std::string& side) const;
  // 0 without samples.
  double median(const std::string& side) const;
  // The medians' ratio; 0 when either side has none.
  double ratio(const std::string& side, const std::string& reference) const;

  // A table of the sides: median, its range over the rounds, and the ratio
  // to the reference.
  void print_table(const std::string& title, const std::string& unit, const std::vector<std::string>& sides,
                   const std::string& reference) const;

 private:
  std::map<std::string, std::vector<double>> m_samples;
};

}  // namespace melodrin::bench
