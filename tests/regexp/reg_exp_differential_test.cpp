// The RegExp object against std::regex (ECMAScript) on ASCII subjects
// without line breaks and patterns that cannot match empty, where both
// follow the same rules.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "regexp/reg_exp.h"

namespace melodrin {
namespace {

// Every pattern runs against every subject in both letter-case modes. RegExp's numbered matches
// are compared one by one with the sequence std::sregex_iterator walks.
TEST(RegExpAgainstStdRegex, MatchesGroupsAndPositions) {
  static const char* const kPatterns[] = {
      "a+",         "[a-c]+",  "(a)(b)?",   "\\d+",     "(\\w+)@(\\w+)", "(\\w+)=(\\w*)", "x|xy",     "(ab|a)(c|bcd)",
      "a.c",        "<[^>]+>", "\\bfoo\\b", "colou?r",  "(\\d{2,3})",    "[^,;=]+",       "(a|b)\\1", "a(?=b)",
      "(?:ab)+",    "a.*?b",   "^\\w+",     "\\w+$",    "[A-Z]\\w*",     "\\s+\\S",       "(a)|(b)",  "[\\d.]+",
      "(?!ab)a\\w", "\\W+",    "o{2}",      "(x)?(y)+",
  };
  static const char* const kSubjects[] = {
      "abc",          "aab abbb",      "x=1;yy=;z=22", "foo food foo",     "<a href=x><b>",
      "colour color", "ab aa bb abab", "12 345 6789",  "mail me@host now", "xyz xyy",
      "AbC aBc",      "a,b,,c",        "abcd abc acc", "3.14 or 2.7",      "aA bB Ab",
  };
  for (const char* pattern : kPatterns) {
    for (const char* subject : kSubjects) {
      for (const bool case_sensitive : {true, false}) {
        SCOPED_TRACE(::testing::Message()
                     << "pattern '" << pattern << "' subject '" << subject << "' case " << case_sensitive);
        std::regex::flag_type flags = std::regex::ECMAScript;
        if (!case_sensitive) flags |= std::regex::icase;
        const std::regex twin(pattern, flags);
        const std::string text = subject;

        RegExp re;
        // search uses its default multiline and global options, so RegExp collects every match and
        // can line up with the iterator step for step.
        ASSERT_TRUE(re.search(pattern, subject, case_sensitive));
        long index = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), twin); it != std::sregex_iterator(); ++it) {
          const std::smatch& match = *it;
          // RegExp numbers matches from 1, so index is raised before use and ends equal to the
          // iterator's match count. With no match the loop never runs and match_count must be 0.
          ++index;
          long position = -1;
          EXPECT_EQ(re.match_text(index, &position), match.str(0));
          EXPECT_EQ(position, match.position(0));
          // Checked only once because RegExp reports the groups of its first match.
          if (index == 1) EXPECT_EQ(re.submatch_count(), static_cast<long>(twin.mark_count()));
          // Group 0 is the whole match, so groups run from 1 through mark_count inclusive. A group
          // that took no part reads as empty on both sides.
          for (std::size_t group = 1; group <= twin.mark_count(); ++group) {
            EXPECT_EQ(re.submatch_text(index, static_cast<long>(group)), match.str(group)) << "group " << group;
          }
        }
        EXPECT_EQ(re.match_count(), index);
      }
    }
  }
}

}  // namespace
}  // namespace melodrin
