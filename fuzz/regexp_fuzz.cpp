// The RegExp object: every reported position holds the text it belongs to;
// missing matches and groups read as ""; "$&" puts each match back.
#include <algorithm>

#include <QString>

#include "fuzz/fuzz_input.h"
#include "regexp/reg_exp.h"
#include "text/codepage.h"
#include "text/search.h"

using namespace melodrin;

namespace {

void check_found_at(const Text& subject, const Text& text, long position) {
  FUZZ_CHECK(position >= 0 || (position == -2 && text.empty()));
  if (position >= 0) FUZZ_CHECK(subject.compare(position, text.size(), text) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in(data, size);
  const Text& pattern = in.text(0);
  const Text& subject = in.text(1);
  const bool case_sensitive = in.flag(0), multiline = in.flag(1), global = !in.flag(2),
             quote_marker = in.flag(3);

  RegExp reg_exp;
  FUZZ_CHECK(reg_exp.pattern_text().empty() && reg_exp.match_count() == 0);
  const bool ok = reg_exp.search(pattern, subject, case_sensitive, multiline, global, quote_marker);
  FUZZ_CHECK(reg_exp.pattern_text() == (quote_marker ? replace_quote_marker(pattern) : pattern));

  const long count = reg_exp.match_count();
  long position = 0;
  if (!ok) {
    FUZZ_CHECK(count == 0 && reg_exp.submatch_count() == 0);
    FUZZ_CHECK(reg_exp.replace(in.text(2)).empty());
    FUZZ_CHECK(reg_exp.match_text(1, &position).empty() && position == -2);
    return 0;
  }
  FUZZ_CHECK(count >= 0 && (global || count <= 1));

  // Positions count bytes of the subject as the engine saw it: bytes that
  // are no GBK come back as "?".
  const Text seen = from_qstring(to_qstring(subject));
  const long groups = reg_exp.submatch_count();
  for (long i = 1; i <= std::min(count, 16L); ++i) {
    const Text text = reg_exp.match_text(i, &position);
    check_found_at(seen, text, position);
    for (long g = 1; g <= std::min(groups, 4L); ++g) {
      const Text group = reg_exp.submatch_text(i, g, &position);
      check_found_at(seen, group, position);
    }
    FUZZ_CHECK(reg_exp.submatch_text(i, groups + 1, &position).empty() && position == -2);
  }
  FUZZ_CHECK(reg_exp.match_text(0, &position).empty() && position == -2);
  FUZZ_CHECK(reg_exp.match_text(count + 1, &position).empty() && position == -2);
  FUZZ_CHECK(reg_exp.replace("$&") == seen);

  // A copy keeps the results after the original searches again.
  const RegExp copy = reg_exp;
  reg_exp.search("x", "");
  FUZZ_CHECK(copy.match_count() == count);
  return 0;
}
