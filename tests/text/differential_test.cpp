// The text searches against std::string on texts where bytes and characters
// agree: ASCII and whole double-byte characters whose lead bytes never occur
// as trailing bytes, so every byte match begins on a character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "text/search.h"
#include "text/text.h"

namespace melodrin {
namespace {

// A generated text and where its characters begin (0-based bytes).
struct Sample {
  Text text;
  // Pushed before each unit is appended, so each entry records where that unit begins and falls on
  // a character boundary.
  std::vector<long> starts;
};

// Builds random texts from whole units drawn from a fixed list, so sought texts and starts can be
// taken on unit boundaries.
class Generator {
 public:
  explicit Generator(const std::vector<Text>& units) : m_units(units) {}

  Sample next(int max_units) {
    Sample sample;
    // The count may be 0, so the empty text is among the samples.
    const int count = std::uniform_int_distribution<int>(0, max_units)(m_random);
    for (int i = 0; i < count; ++i) {
      sample.starts.push_back(length(sample.text));
      sample.text += m_units[std::uniform_int_distribution<std::size_t>(0, m_units.size() - 1)(m_random)];
    }
    return sample;
  }

  // A non-empty sought text: mostly a piece of the text, so that it is found.
  Text sought_in(const Sample& sample) {
    if (sample.starts.empty() || coin()) {
      Text sought;
      while (sought.empty()) sought = next(3).text;
      return sought;
    }
    const std::size_t from = pick(sample.starts.size());
    // from is below the unit count, so the run takes 1 to 3 whole units and never passes the last
    // one; end is the next unit's start, or the text's end after the last unit.
    const std::size_t to = from + 1 + pick(std::min<std::size_t>(3, sample.starts.size() - from));
    const long end = to < sample.starts.size() ? sample.starts[to] : length(sample.text);
    return sample.text.substr(sample.starts[from], end - sample.starts[from]);
  }

  // A 1-based start on a character, or just past the end.
  long start_in(const Sample& sample) {
    // at equal to the unit count picks the position just past the end, so a search that starts at
    // the very end is tested too.
    const std::size_t at = pick(sample.starts.size() + 1);
    return (at < sample.starts.size() ? sample.starts[at] : length(sample.text)) + 1;
  }

  bool coin() { return std::uniform_int_distribution<int>(0, 1)(m_random) == 1; }

 private:
  // n must be at least 1; callers pass a size already checked non-empty, or a size plus one.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }

  std::vector<Text> m_units;
  // A fixed seed makes every run draw the same cases, so a failure can be replayed.
  std::mt19937 m_random{20240601};
};

// Lead bytes B0 C4 D6, trailing bytes A1 A2 E3: a double-byte character can
// never be entered in its middle.
const std::vector<Text> kGbkUnits = {"a", "b", "A", ",", ";", ")", "\xB0\xA1", "\xC4\xE3", "\xD6\xA2", "\xB0\xE3"};
const std::vector<Text> kAsciiUnits = {"a", "b", "A", "B", "c", ",", ")", ";"};
constexpr int kRounds = 3000;

// Maps std::string's 0-based result to the 1-based results the tested functions are expected to
// give, with npos as -1: a match at byte 0 gives 1.
long one_based(std::size_t at) { return at == std::string::npos ? -1 : static_cast<long>(at) + 1; }

Text ascii_lower(Text text) {
  // The unsigned char cast keeps the bytes of double-byte units non-negative, as std::tolower
  // requires.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Reference result for replace_subtexts: replaces at most count matches, left to right, and
// resumes after each one. "a,b,c" with "," replaced by ";" and count 1 gives "a;b,c".
Text replaced_all(const Text& text, const Text& sought, const Text& replacement, long count) {
  Text out;
  std::size_t from = 0;
  for (long done = 0; done < count; ++done) {
    const std::size_t at = text.find(sought, from);
    if (at == std::string::npos) break;
    out += text.substr(from, at - from) + replacement;
    from = at + sought.size();
  }
  return out + text.substr(from);
}

// Reference result for split: an empty text gives no pieces, an empty tail after a final separator
// gives no piece, and once max_pieces pieces are taken the rest is dropped. "a,b,c" split on ","
// gives "a", "b", "c"; with a limit of 2 it gives "a", "b"; ",a" gives "", "a".
TextArray split_pieces(const Text& text, const Text& separator, long max_pieces) {
  TextArray pieces;
  std::size_t from = 0;
  while (!text.empty() && static_cast<long>(pieces.size()) < max_pieces) {
    const std::size_t at = text.find(separator, from);
    if (at == std::string::npos) {
      if (from < text.size()) pieces.push_back(text.substr(from));
      break;
    }
    pieces.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  return pieces;
}

TEST(TextAgainstStdString, FindBothWays) {
  Generator generate(kGbkUnits);
  for (int round = 0; round < kRounds; ++round) {
    const Sample sample = generate.next(12);
    const Text sought = generate.sought_in(sample);
    const long start = generate.start_in(sample);
    SCOPED_TRACE(::testing::Message() << "text '" << sample.text << "' sought '" << sought << "' start " << start);
    // start - 1 turns the 1-based start into std::string's 0-based offset.
    EXPECT_EQ(find(sample.text, sought, start), one_based(sample.text.find(sought, start - 1)));
    EXPECT_EQ(find(sample.text, sought, start, true),
              one_based(ascii_lower(sample.text).find(ascii_lower(sought), start - 1)));
    EXPECT_EQ(find_backwards(sample.text, sought), one_based(sample.text.rfind(sought)));
    // The prefix before start - 1 holds only matches that end before the start: "abab" searched
    // for "ab" from 3 gives 1.
    EXPECT_EQ(find_backwards(sample.text, sought, start), one_based(sample.text.substr(0, start - 1).rfind(sought)));
  }
}

TEST(TextAgainstStdString, ReplaceAndSplit) {
  Generator generate(kGbkUnits);
  for (int round = 0; round < kRounds; ++round) {
    const Sample sample = generate.next(12);
    const Text sought = generate.sought_in(sample);
    const Text replacement = generate.next(2).text;
    const long count = generate.coin() ? 1 : 2;
    SCOPED_TRACE(::testing::Message() << "text '" << sample.text << "' sought '" << sought << "' by '" << replacement
                                      << "' count " << count);
    EXPECT_EQ(replace_subtexts(sample.text, sought, replacement, 1, std::nullopt, true),
              replaced_all(sample.text, sought, replacement, length(sample.text) + 1));
    EXPECT_EQ(replace_subtexts(sample.text, sought, replacement, 1, count, true),
              replaced_all(sample.text, sought, replacement, count));
    EXPECT_EQ(split(sample.text, sought), split_pieces(sample.text, sought, length(sample.text) + 1));
    EXPECT_EQ(split(sample.text, sought, count), split_pieces(sample.text, sought, count));
  }
}

// On ASCII the character walk and the byte-wise search must agree.
TEST(TextAgainstStdString, FindMatchesFindFoldedOnAscii) {
  Generator generate(kAsciiUnits);
  for (int round = 0; round < kRounds; ++round) {
    const Sample sample = generate.next(12);
    const Text sought = generate.sought_in(sample);
    const long start = generate.start_in(sample);
    const bool ignore_case = generate.coin();
    SCOPED_TRACE(::testing::Message() << "text '" << sample.text << "' sought '" << sought << "' start " << start
                                      << " ignore case " << ignore_case);
    // ignore_case comes from a coin, so both the exact and the folded comparisons run on the same
    // kind of draws.
    EXPECT_EQ(find(sample.text, sought, start, ignore_case), find_folded(sample.text, sought, start, ignore_case));
  }
}

}  // namespace
}  // namespace melodrin
