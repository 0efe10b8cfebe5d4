// Text search, split and replace over an 8 MiB mixed GBK and ASCII text,
// each against the nearest std::string operation run on the same text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/side_by_side.h"
#include "text/text.h"

namespace {

using melodrin::Text;
using melodrin::TextArray;

// Both needles are appended only at the very end of the corpus, so each find scans nearly all 8
// MiB.
const Text kAsciiNeedle = "melodrin-needle";
const Text kGbkNeedle = "\xD6\xD0\xCE\xC4\xC3\xFB\xD7\xD6";  // four characters
const Text kSeparator = ",";
// One in four case-5 chunks inserts this tail, which is the target of the exact replace.
const Text kJsonpTail = ");";
// The corpus holds both "kugou " and "KuGou ". A case-ignoring replace matches both spellings,
// while std_replace matches only the lower-case one.
const Text kWord = "kugou";

// Words, separators and runs of double-byte characters (GB2312 ones and GBK
// extension ones whose trail bytes are ASCII letters), with both needles at the end.
const Text& corpus() {
  // The text is built once, on the first call, and every later benchmark iteration reuses it. The
  // fixed seed makes it the same in every run.
  static const Text text = [] {
    std::mt19937 random(20201129);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    Text out;
    // 8u << 20 is 8,388,608 bytes. The loop stops after the first chunk that reaches this size, so
    // the text runs a few bytes past it before the needles are added.
    const std::size_t target = 8u << 20;
    out.reserve(target + 64);
    while (out.size() < target) {
      // Out of ten picks, four are words, one a separator, one a tail or word, one a number, and
      // three a double-byte run.
      switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2:
        case 3: {
          const int n = pick(2, 10);
          for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(pick('a', 'z')));
          out.push_back(' ');
          break;
        }
        case 4:
          out += ", ";
          break;
        case 5:
          out += pick(0, 3) == 0 ? kJsonpTail : (pick(0, 1) ? "KuGou " : "kugou ");
          break;
        case 6:
          out += std::to_string(pick(0, 99999));
          break;
        default: {
          const int n = pick(2, 24);
          for (int i = 0; i < n; ++i) {
            // One character in eight takes a lead byte in 0x81..0xA0 and a trail byte in
            // 0x40..0x7E, which is the ASCII range. The others have both bytes in the high range.
            if (pick(0, 7) == 0) {
              out.push_back(static_cast<char>(pick(0x81, 0xA0)));
              out.push_back(static_cast<char>(pick(0x40, 0x7E)));
            } else {
              out.push_back(static_cast<char>(pick(0xB0, 0xF7)));
              out.push_back(static_cast<char>(pick(0xA1, 0xFE)));
            }
          }
        }
      }
    }
    out += kGbkNeedle + " " + kAsciiNeedle;
    return out;
  }();
  return text;
}

// Adjacent separators give empty pieces, but a final separator adds no empty piece: "a,,b," gives
// "a", "", "b".
TextArray std_split(const Text& text, const Text& separator) {
  TextArray pieces;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(separator, from)) != Text::npos; from = at + separator.size())
    pieces.push_back(text.substr(from, at - from));
  if (from < text.size()) pieces.push_back(text.substr(from));
  return pieces;
}

// Matches are exact bytes, taken left to right without overlap, and the search resumes just after
// each match.
Text std_replace(const Text& text, const Text& sought, const Text& replacement) {
  Text out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(sought, from)) != Text::npos; from = at + sought.size()) {
    out.append(text, from, at - from);
    out.append(replacement);
  }
  out.append(text, from, Text::npos);
  return out;
}

void find_ascii_melodrin(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(melodrin::find(corpus(), kAsciiNeedle));
}
void find_ascii_std(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(corpus().find(kAsciiNeedle));
}
void find_gbk_melodrin(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(melodrin::find(corpus(), kGbkNeedle));
}
void find_gbk_std(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(corpus().find(kGbkNeedle));
}
void split_melodrin(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(melodrin::split(corpus(), kSeparator));
}
void split_std(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std_split(corpus(), kSeparator));
}
void replace_melodrin(benchmark::State& state) {
  // These are the same arguments that results_agree checks against std_replace.
  for (auto _ : state)
    benchmark::DoNotOptimize(
        melodrin::replace_subtexts(corpus(), kJsonpTail, "", 1, std::nullopt, true));
}
void replace_std(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std_replace(corpus(), kJsonpTail, ""));
}
// The default replace ignores case; its nearest std loop is the exact one.
void replace_folded_melodrin(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(melodrin::replace_subtexts(corpus(), kWord, "x"));
}
void replace_folded_std(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std_replace(corpus(), kWord, "x"));
}

// name becomes the side names "<name> / melodrin" and "<name> / std".
struct Pair {
  const char* name;
  void (*ours)(benchmark::State&);
  void (*reference)(benchmark::State&);
};
const Pair kPairs[] = {
    {"find ascii", find_ascii_melodrin, find_ascii_std},
    {"find gbk", find_gbk_melodrin, find_gbk_std},
    {"split", split_melodrin, split_std},
    {"replace", replace_melodrin, replace_std},
    {"replace ignoring case", replace_folded_melodrin, replace_folded_std},
};

// Keeps the median time of every benchmark while printing as usual.
// The results must agree with the std operations where no match can start
// on a trail byte (the separators are below 0x40, which GBK never uses as one).
bool results_agree() {
  const Text& text = corpus();
  bool ok = true;
  // melodrin::find counts from 1, so a std index of 0 has to equal a melodrin position of 1.
  if (melodrin::find(text, kAsciiNeedle) != static_cast<long>(text.find(kAsciiNeedle)) + 1) {
    std::fprintf(stderr, "find disagrees\n");
    ok = false;
  }
  if (melodrin::split(text, kSeparator) != std_split(text, kSeparator)) {
    std::fprintf(stderr, "split disagrees\n");
    ok = false;
  }
  if (melodrin::replace_subtexts(text, kJsonpTail, "", 1, std::nullopt, true) !=
      std_replace(text, kJsonpTail, "")) {
    std::fprintf(stderr, "replace disagrees\n");
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // The results are compared before any timing, so a disagreement ends the program with 1 and no
  // figures are produced.
  if (!results_agree()) return 1;
  melodrin::bench::SideBySide sides;
  for (const Pair& pair : kPairs) {
    // Five rounds per side. Each pair's sides alternate with each other, and a pair's rounds all
    // run before the next pair starts.
    sides.add_rounds({{std::string(pair.name) + " / melodrin", pair.ours}, {std::string(pair.name) + " / std", pair.reference}},
                     5, [](auto* run) { run->Unit(benchmark::kMillisecond); });
  }
  sides.run(&argc, argv);

  double worst = 0;
  for (const Pair& pair : kPairs) {
    const std::string ours = std::string(pair.name) + " / melodrin";
    const std::string reference = std::string(pair.name) + " / std";
    sides.print_table(pair.name, "ms", {ours, reference}, reference);
    // worst is the largest melodrin/std ratio across the pairs, where values above 1 mean slower.
    // A pair filtered out of the run has a ratio of 0.
    worst = std::max(worst, sides.ratio(ours, reference));
  }
  std::printf("worst ratio: %.2f\n", worst);
  return 0;
}
