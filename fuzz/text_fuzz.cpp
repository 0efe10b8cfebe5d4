// The text primitives and the search helpers against small models written
// from their rules: character-wise walks, 1-based positions, -1 for none.
#include <algorithm>
#include <optional>

#include "fuzz/fuzz_input.h"
#include "text/search.h"
#include "text/text.h"

using namespace melodrin;
using melodrin::fuzz::fold;
using melodrin::fuzz::width_at;

namespace {

// sought at byte i of text; with ignore_case, letters of single-byte
// characters match in either case, double-byte characters match exactly.
bool matches_at(const Text& text, std::size_t i, const Text& sought, bool ignore_case) {
  // Checks the room left first, so the byte reads below stay inside text: with 5 bytes, i = 3 and
  // a 3-byte sought, 2 < 3 gives false.
  if (text.size() - i < sought.size()) return false;
  for (std::size_t j = 0; j < sought.size();) {
    // A lead byte with its partner still inside sought is compared as a pair of exact bytes, never
    // folded; a lead byte that is the last byte of sought falls to the single-byte branch.
    if (static_cast<unsigned char>(text[i + j]) >= 0x80 && j + 1 < sought.size()) {
      if (text[i + j] != sought[j] || text[i + j + 1] != sought[j + 1]) return false;
      j += 2;
    } else {
      const char a = ignore_case ? fold(text[i + j]) : text[i + j];
      const char b = ignore_case ? fold(sought[j]) : sought[j];
      if (a != b) return false;
      ++j;
    }
  }
  return true;
}

// The model of find: start is 1-based, and any start of 1 or below begins at byte 0.
long model_find(const Text& text, const Text& sought, long start, bool ignore_case) {
  const std::size_t begin = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
  if (begin >= text.size()) return -1;
  // Empty sought reports 1, not begin + 1, but only once begin lies inside the text: "abc" with
  // start 3 gives 1, with start 4 gives -1.
  if (sought.empty()) return 1;
  // Steps by character width, so no match can start on the trail byte of a double-byte character.
  for (std::size_t i = begin; text.size() - i >= sought.size(); i += width_at(text, i)) {
    if (matches_at(text, i, sought, ignore_case)) return static_cast<long>(i) + 1;
  }
  return -1;
}

long model_find_backwards(const Text& text, const Text& sought, std::optional<long> start,
                          bool ignore_case) {
  std::size_t end = text.size();
  // Without start the whole text is searched; start n keeps only matches that end by byte n - 1,
  // and a start of 0 or below finds nothing. The last match found wins.
  if (start) end = *start <= 0 ? 0 : std::min<std::size_t>(*start - 1, text.size());
  if (end == 0) return -1;
  if (sought.empty()) return 1;
  long last = -1;
  for (std::size_t i = 0; i + sought.size() <= end; i += width_at(text, i)) {
    if (matches_at(text, i, sought, ignore_case)) last = static_cast<long>(i) + 1;
  }
  return last;
}

TextArray model_split(const Text& text, const Text& separator, std::optional<long> max_pieces) {
  // An absent max_pieces means no practical limit; a negative one is clamped to 0 and gives no
  // pieces.
  const std::size_t limit = max_pieces ? static_cast<std::size_t>(std::max(*max_pieces, 0L)) : 1000000;
  TextArray pieces;
  if (text.empty() || limit == 0) return pieces;
  if (separator.empty()) return {text};
  std::size_t piece_start = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (matches_at(text, i, separator, false)) {
      pieces.push_back(text.substr(piece_start, i - piece_start));
      // On reaching the limit the rest of the text is dropped, not kept as a last piece: "a,b,c"
      // with limit 2 gives "a" and "b".
      if (pieces.size() == limit) return pieces;
      i += separator.size();
      piece_start = i;
    } else {
      i += width_at(text, i);
    }
  }
  // A separator at the very end leaves no empty piece ("a," gives "a"), while two separators in a
  // row do ("a,,b" gives "a", "", "b").
  if (piece_start < text.size() && pieces.size() < limit) pieces.push_back(text.substr(piece_start));
  return pieces;
}

Text model_replace(const Text& text, const Text& sought, const Text& replacement, long start,
                   std::optional<long> count, bool case_sensitive) {
  // A start outside 1..size, an empty text or sought, or a count of 0 returns the text unchanged;
  // an absent count replaces every match.
  if (text.empty() || sought.empty() || (count && *count == 0) || start < 1 ||
      static_cast<std::size_t>(start) > text.size()) {
    return text;
  }
  // Bytes before start are copied without being searched.
  Text out = text.substr(0, start - 1);
  std::size_t i = start - 1;
  long done = 0;
  while (text.size() - i >= sought.size() && (!count || done < *count)) {
    // case_sensitive is inverted into matches_at's ignore_case.
    if (matches_at(text, i, sought, !case_sensitive)) {
      out += replacement;
      i += sought.size();
      ++done;
    } else {
      // A miss copies one whole character, so a double-byte character is never split.
      out.append(text, i, width_at(text, i));
      i += width_at(text, i);
    }
  }
  // The tail that is too short to hold sought, or that follows the last counted replacement, is
  // kept as it is.
  return out + text.substr(i);
}

// Byte-wise with a 0-based begin: unlike model_find it folds every byte and can match from a trail
// byte.
long model_find_folded(const Text& text, const Text& sought, std::size_t begin, bool ignore_case) {
  if (text.empty() || sought.empty()) return -1;
  for (std::size_t i = begin; i + sought.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; j < sought.size() && same; ++j) {
      same = ignore_case ? fold(text[i + j]) == fold(sought[j]) : text[i + j] == sought[j];
    }
    if (same) return static_cast<long>(i) + 1;
  }
  return -1;
}

Text model_lower(const Text& text) {
  Text out = text;
  for (std::size_t i = 0; i < out.size(); i += width_at(out, i)) {
    // Only single-byte characters are folded; both bytes of a double-byte character stay as they
    // are.
    if (width_at(out, i) == 1) out[i] = fold(out[i]);
  }
  return out;
}

// What full width and back give: a lone lead byte at the very end is dropped.
Text without_lone_lead(const Text& text) {
  std::size_t last = 0;
  // last ends on the start of the final character, so it is the last byte only when that character
  // is one byte wide.
  for (std::size_t i = 0; i < text.size(); i += width_at(text, i)) last = i;
  if (!text.empty() && last == text.size() - 1 && static_cast<unsigned char>(text[last]) >= 0x80)
    return text.substr(0, last);
  return text;
}

// Gives -1, 0 or 1, so comparisons are checked only by their sign.
int sign(long v) { return (v > 0) - (v < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in(data, size);
  const Text& a = in.text(0);
  const Text& b = in.text(1);
  const Text& c = in.text(2);
  const bool ignore_case = in.flag(0);
  const long n1 = in.number(1), n2 = in.number(2), n3 = in.number(3);
  const std::optional<long> given_start = in.flag(1) ? std::optional<long>(n1) : std::nullopt;
  // Negative counts become 0, which the models treat as "replace nothing".
  const std::optional<long> count = in.flag(2) ? std::optional<long>(std::max(n2, 0L)) : std::nullopt;
  const std::optional<long> max_pieces = in.flag(3) ? std::optional<long>(n3) : std::nullopt;

  // Searches: a found position holds the sought text.
  const long found = find(a, b, n1, ignore_case);
  FUZZ_CHECK(found == model_find(a, b, n1, ignore_case));
  if (found != -1) FUZZ_CHECK(matches_at(a, found - 1, b, ignore_case));
  FUZZ_CHECK(find_backwards(a, b, given_start, ignore_case) ==
             model_find_backwards(a, b, given_start, ignore_case));
  // The 0-based form of n1; the folded search is compared only while that offset lies inside the
  // text or just at its end.
  const std::size_t begin = n1 > 1 ? n1 - 1 : 0;
  if (begin <= a.size()) {
    FUZZ_CHECK(find_folded(a, b, n1, ignore_case) == model_find_folded(a, b, begin, ignore_case));
  }

  const TextArray pieces = split(a, b, max_pieces);
  FUZZ_CHECK(pieces == model_split(a, b, max_pieces));
  // With no limit and a non-empty separator, the pieces joined back must rebuild a, up to one
  // trailing separator.
  if (!max_pieces && !b.empty()) {
    Text joined;
    for (const Text& piece : pieces) joined += piece + b;
    // Only a separator at the very end leaves no piece behind it.
    FUZZ_CHECK(joined == a + b || joined == a);
  }

  const bool case_sensitive = in.flag(4);
  FUZZ_CHECK(replace_subtexts(a, b, c, n1, count, case_sensitive) ==
             model_replace(a, b, c, n1, count, case_sensitive));

  // Extractions: what comes back stands in the text next to its markers.
  const Text before = text_before(a, b, n1, ignore_case);
  FUZZ_CHECK(starts_with(a, before));
  // text_before gives a prefix of a, and when it is not empty, b must follow it directly.
  if (!before.empty()) FUZZ_CHECK(matches_at(a, before.size(), b, ignore_case));
  const Text between = text_between(a, b, c, n1, ignore_case);
  if (!between.empty()) {
    // The extracted text, with the quote markers of its delimiters replaced, must occur with them
    // in a byte-wise search.
    const Text whole = replace_quote_marker(b) + between + replace_quote_marker(c);
    FUZZ_CHECK(model_find_folded(a, whole, 0, ignore_case) != -1);
  }

  // Widths: full width and back is half width of the text without a lone lead byte.
  FUZZ_CHECK(to_half_width(to_full_width(a)) == to_half_width(without_lone_lead(a)));
  // The low bit of n2 picks 0 or 2; either way the result must be b, then a, each passed through
  // full width and back.
  FUZZ_CHECK(insert_widened(a, b, n2 & 1 ? 0 : 2) ==
             to_half_width(to_full_width(b)) + to_half_width(to_full_width(a)));

  const Text trimmed = trim(a);
  // Trimming keeps a substring and is idempotent.
  FUZZ_CHECK(a.find(trimmed) != Text::npos);
  FUZZ_CHECK(trim(trimmed) == trimmed);
  FUZZ_CHECK(to_lower(a) == model_lower(a));
  // Upper then lower gives plain lower, and upper never changes the byte length.
  FUZZ_CHECK(to_lower(to_upper(a)) == to_lower(a));
  FUZZ_CHECK(to_upper(a).size() == a.size());

  // Parts clamp instead of failing.
  const long length_a = static_cast<long>(a.size());
  // left and right clamp the count to 0..length: for a 4-byte a, n1 = 9 gives all of a and n1 = -2
  // gives "".
  FUZZ_CHECK(left(a, n1) == a.substr(0, std::clamp<long>(n1, 0, length_a)));
  FUZZ_CHECK(right(a, n1) == a.substr(a.size() - std::clamp<long>(n1, 0, length_a)));
  // mid is empty when its start is outside 1..length or its count is not positive; a longer count
  // just stops at the end.
  FUZZ_CHECK(mid(a, n1, n2) ==
             (n1 < 1 || n1 > length_a || n2 <= 0 ? Text() : a.substr(n1 - 1, n2)));
  const std::size_t at = n1 <= 1 ? 0 : std::min<std::size_t>(n1 - 1, a.size());
  // replace_at clamps both the start and the removed count: "abcd" with n1 3 and n2 9 gives at =
  // 2, removed = 2, so "ab" + c.
  const std::size_t removed = n2 <= 0 ? 0 : std::min<std::size_t>(n2, a.size() - at);
  FUZZ_CHECK(replace_at(a, n1, n2, c) == a.substr(0, at) + c + a.substr(at + removed));

  // equal gives 0 for exactly equal bytes, and swapping the arguments flips the sign.
  FUZZ_CHECK((equal(a, b) == 0) == (a == b));
  FUZZ_CHECK(sign(equal(a, b)) == -sign(equal(b, a)));
  FUZZ_CHECK(compare(a, a, case_sensitive) == 0);
  FUZZ_CHECK(sign(compare(a, b, case_sensitive)) == -sign(compare(b, a, case_sensitive)));
  (void)to_integer(a);
  return 0;
}
