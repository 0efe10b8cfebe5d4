/*
 * Exercises RegExp through table-driven cases. Each row gets a fresh object and a SCOPED_TRACE, so
 * a failure names its row. A pattern and a subject, converted by gbk(), go through one search with
 * options for letter case, multiline, global and a quote marker. Matches and groups are then read
 * back by number, with byte positions into the subject, or fed to replace. Position -2 marks a
 * match or group that does not exist. Later tests fix the accepted syntax to ECMAScript, how
 * back-references to empty groups behave, that each search starts over, and how copies keep their
 * results.
 */
#include "regexp/reg_exp.h"

#include <gtest/gtest.h>

#include <regex>
#include <string_view>

#include "text/codepage.h"

namespace melodrin {
namespace {

// Test texts are written in UTF-8 and handed over as GBK.
Text gbk(std::string_view utf8) { return utf8_to_gbk(utf8); }

// Group-column value that reads the whole match through match_text. Real group reads with negative
// numbers yield nothing (see the -5 row), so -1 cannot clash with a group.
constexpr long kWhole = -1;

// Lazily skips from "<meta" to the first "charset=". It then allows one optional non-word
// character, such as a quote, and captures the following run of letters, digits, underscores and
// hyphens as group 1. Since "." crosses no line break, a tag split over lines gives no match.
constexpr const char* kCharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";

TEST(RegExpTest, SearchAndFirstMatch) {
  // The defaults describe the common row: letter case ignored, multiline, global, no quote marker,
  // a pattern that compiles and no match. Position -2 is what match_text reports when match 1 is
  // absent.
  struct Case {
    const char* pattern;
    const char* subject;
    bool case_sensitive = false;
    bool multiline = true;
    bool global = true;
    bool quote_marker = false;
    bool ok = true;
    long count = 0;
    const char* first = "";
    long position = -2;
  };
  static const Case kCases[] = {
      {.pattern = "xyz", .subject = "abc"},
      {.pattern = "a(", .subject = "a(", .ok = false},
      {.pattern = "[a", .subject = "[a", .ok = false},
      {.pattern = "*a", .subject = "*a", .ok = false},
      {.pattern = "a\\", .subject = "a\\", .ok = false},
      // Letter case is ignored unless asked otherwise.
      {.pattern = "hello", .subject = "say HELLO", .count = 1, .first = "HELLO", .position = 4},
      {.pattern = "hello", .subject = "say HELLO", .case_sensitive = true},
      {.pattern = "b", .subject = "abc", .case_sensitive = true, .count = 1, .first = "b",
       .position = 1},
      // "." matches neither LF nor CR, with or without multiline.
      {.pattern = "a.b", .subject = "a\nb"},
      {.pattern = "a.b", .subject = "a\rb"},
      {.pattern = "a.b", .subject = "a\nb", .multiline = false},
      {.pattern = "a.b", .subject = "a\rb", .multiline = false},
      {.pattern = "a.b", .subject = "a-b", .count = 1, .first = "a-b", .position = 0},
      {.pattern = "a[^]b", .subject = "a\nb", .count = 1, .first = "a\nb", .position = 0},
      {.pattern = "a[]", .subject = "a[]"},
      // ^ and $ at line breaks only with multiline; $ then means the very end.
      {.pattern = "^b", .subject = "a\nb", .count = 1, .first = "b", .position = 2},
      {.pattern = "^b", .subject = "a\rb", .count = 1, .first = "b", .position = 2},
      {.pattern = "^b", .subject = "a\nb", .multiline = false},
      {.pattern = "a$", .subject = "a\r\nb", .count = 1, .first = "a", .position = 0},
      {.pattern = "a$", .subject = "a\n", .multiline = false},
      {.pattern = "a$", .subject = "ba", .multiline = false, .count = 1, .first = "a",
       .position = 1},
      // Global collects every match, otherwise only the first.
      {.pattern = "a", .subject = "banana", .count = 3, .first = "a", .position = 1},
      {.pattern = "a", .subject = "banana", .global = false, .count = 1, .first = "a",
       .position = 1},
      // An empty match steps on by one before the next search.
      {.pattern = "x*", .subject = "axb", .count = 4, .first = "", .position = 0},
      {.pattern = "", .subject = "ab", .count = 3, .first = "", .position = 0},
      {.pattern = "", .subject = "", .count = 1, .first = "", .position = 0},
      // The quote marker stands for a double quote only when asked.
      {.pattern = "a#引号b", .subject = "xa\"b", .quote_marker = true, .count = 1,
       .first = "a\"b", .position = 1},
      {.pattern = "a#引号b", .subject = "xa\"b"},
      {.pattern = "a#引号b", .subject = "a#引号b", .count = 1, .first = "a#引号b", .position = 0},
      // ECMAScript-style syntax.
      {.pattern = "<.+?>", .subject = "<a><b>", .count = 2, .first = "<a>", .position = 0},
      {.pattern = "\\w+", .subject = "中文abc_1", .count = 1, .first = "abc_1", .position = 4},
      {.pattern = "\\u0041", .subject = "xa", .count = 1, .first = "a", .position = 1},
      {.pattern = "\\x41\\x", .subject = "Ax", .count = 1, .first = "Ax", .position = 0},
      {.pattern = "\\v", .subject = "\n\v", .count = 1, .first = "\v", .position = 1},
      {.pattern = "[[:digit:]]+", .subject = "7:]", .count = 1, .first = ":]", .position = 1},
      {.pattern = "\\Q", .subject = "aq", .count = 1, .first = "q", .position = 1},
      {.pattern = "b{,2}x{", .subject = "ab{,2}x{", .count = 1, .first = "b{,2}x{", .position = 1},
      {.pattern = "中+", .subject = "a中中b", .count = 1, .first = "中中", .position = 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "pattern '" << c.pattern << "' subject '" << c.subject
                                    << "' case " << c.case_sensitive << " multiline "
                                    << c.multiline << " global " << c.global);
    RegExp re;
    // search returns false only for a pattern it refuses. A pattern that compiles but finds
    // nothing still returns true, with a count of 0.
    EXPECT_EQ(re.search(gbk(c.pattern), gbk(c.subject), c.case_sensitive, c.multiline, c.global,
                        c.quote_marker),
              c.ok);
    EXPECT_EQ(re.match_count(), c.count);
    // Seeded with 99, so the check shows match_text writes the position even when there is no
    // first match.
    long position = 99;
    EXPECT_EQ(re.match_text(1, &position), gbk(c.first));
    EXPECT_EQ(position, c.position);
  }
}

TEST(RegExpTest, TextsAndPositionsOfMatchesAndGroups) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool case_sensitive;
    long match;
    long group;  // kWhole reads the match itself
    const char* text;
    long position;
  };
  // The last rows ask for match 0, a match past the count, group 0, a negative group, a group past
  // the count, and a group that took no part. Each yields empty text and position -2.
  static const Case kCases[] = {
      // Two double-byte characters ahead: UTF-16 index 2, byte offset 4.
      {"abc", "中文abc", false, 1, kWhole, "abc", 4},
      {"ab", "ab中ab", false, 2, kWhole, "ab", 4},
      {"b", "中中中b", false, 1, kWhole, "b", 6},
      {"B", "中bB", true, 1, kWhole, "B", 3},
      {"charset=([-\\w]+)", "中<meta charset=utf-8>", false, 1, 1, "utf-8", 16},
      {"a(a)", "xaa", false, 1, 1, "a", 2},
      {"(\\w)(\\d)", "a1 b2", false, 2, 2, "2", 4},
      // No such match or group.
      {"ab", "ab中ab", false, 0, kWhole, "", -2},
      {"ab", "ab中ab", false, 3, kWhole, "", -2},
      {"(a)", "a", false, 1, 2, "", -2},
      {"(a)", "a", false, 1, 0, "", -2},
      {"(a)", "a", false, 1, -5, "", -2},
      {"(a)", "a", false, 0, 1, "", -2},
      {"(x)?b", "b", false, 1, 1, "", -2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "pattern '" << c.pattern << "' subject '" << c.subject
                                    << "' match " << c.match << " group " << c.group);
    RegExp re;
    ASSERT_TRUE(re.search(gbk(c.pattern), gbk(c.subject), c.case_sensitive));
    long position = 99;
    // The group column decides whether the whole match or a numbered group is read.
    const Text text = c.group == kWhole ? re.match_text(c.match, &position)
                                        : re.submatch_text(c.match, c.group, &position);
    EXPECT_EQ(text, gbk(c.text));
    EXPECT_EQ(position, c.position);
    // Repeats the read through the overloads without a position pointer, which must give the same
    // text.
    EXPECT_EQ(c.group == kWhole ? re.match_text(c.match) : re.submatch_text(c.match, c.group),
              gbk(c.text));
  }
}

// The engine underneath knows more syntax than ECMAScript; what ECMAScript
// lacks must be refused, not read as the engine's extension.
TEST(RegExpTest, AcceptsEcmaScriptSyntaxOnly) {
  // std_regex_agrees marks rows where std::regex in ECMAScript mode must accept or refuse exactly
  // as RegExp does. The other rows are checked against RegExp alone.
  struct Case {
    const char* pattern;
    bool accepted;
    bool std_regex_agrees = false;  // libstdc++ is lax about repeated quantifiers
  };
  static const Case kCases[] = {
      {"a+?b", true, true},
      {"(?:a)(?=b)(?!c)", true, true},
      {"a{2}?b{1,}c{1,3}", true, true},
      {"x{", true},      // a brace that starts no quantifier is a brace
      {"a{,2}", true},
      {"[(?>a)]", true, true},  // a class holds the characters
      {"\\(?>a\\)", true, true},  // "\\(" made optional, then "\\)"
      {"[a++]", true, true},
      {"a\\++", true},   // an escaped plus, repeated
      {"a++", false},
      {"a*+", false},
      {"a?+", false},
      {"a{2}+", false},
      {"a+?+", false},
      {"a**", false},
      {"^*", false, true},
      {"\\b+", false, true},
      {"{2}", false},
      {"a{2,1}", false, true},
      {"(?>a)", false, true},
      {"(*FAIL)", false, true},
      {"(*ANY)a", false},
      {"(?i)a", false, true},
      {"a(?i:b)", false},
      {"(?#note)a", false, true},
      {"(?P<n>a)", false, true},
      {"(?<n>a)", false, true},
      {"(?<=a)b", false, true},
      {"(?R)", false, true},
      {"(a)(?1)", false, true},
      {"(?|(a)|(b))", false, true},
      {"(?(1)a)", false},
      {"a)", false, true},
      {"[a", false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    RegExp re;
    // Only the return value matters here. The subject merely gives some patterns something to
    // match.
    EXPECT_EQ(re.search(c.pattern, "aab{,2}x{(?>a)"), c.accepted);
    if (c.std_regex_agrees) {
      bool std_accepts = true;
      try {
        // Constructing the regex is enough, since std::regex throws regex_error when the pattern
        // does not compile.
        std::regex(c.pattern, std::regex::ECMAScript);
      } catch (const std::regex_error&) {
        std_accepts = false;
      }
      EXPECT_EQ(std_accepts, c.accepted);
    }
  }
}

// A back-reference to a group that has no text (it took no part, or comes
// later) matches the empty text.
TEST(RegExpTest, BackReferenceWithoutTextMatchesEmpty) {
  struct Case {
    const char* pattern;
    const char* subject;
    long count;
    const char* first;
  };
  // The ten-group row shows \10 read as group 10 when ten groups exist, so it matches the second
  // "j". The class row shows "\1" there as the character with code 1.
  static const Case kCases[] = {
      {"(a)|b\\1", "b", 1, "b"},
      {"\\1(a)", "a", 1, "a"},
      {"(a)?b\\1", "b", 1, "b"},
      {"(a\\1)", "a", 1, "a"},
      {"(a)\\1*c", "ac", 1, "ac"},
      {"(a)\\1", "aA", 1, "aA"},  // letter case ignored by default
      {"(a)\\1", "ab", 0, ""},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10", "abcdefghijj", 1, "abcdefghijj"},
      {"[\\1]", "\x01", 1, "\x01"},  // no reference inside a class
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    RegExp re;
    // Every pattern compiles. The count and first text show whether the empty back-reference let
    // the match through.
    ASSERT_TRUE(re.search(c.pattern, c.subject));
    EXPECT_EQ(re.match_count(), c.count);
    EXPECT_EQ(re.match_text(1), c.first);
  }
}

TEST(RegExpTest, SubmatchCountIsTheGroupsOfTheFirstMatch) {
  RegExp re;
  // The first match "a" has two groups, the second of which took no part. It still counts.
  ASSERT_TRUE(re.search("(a)(b)?", "xa"));
  EXPECT_EQ(re.submatch_count(), 2);
  // A second search replaces the first one's results. With no match the count drops to 0, though
  // the pattern still defines two groups.
  ASSERT_TRUE(re.search("(a)(b)?", "xyz"));
  EXPECT_EQ(re.submatch_count(), 0);
}

// A never-searched object answers with empty text, zero counts and position -2. replace gives
// empty text as well.
TEST(RegExpTest, NothingBeforeTheFirstSearch) {
  const RegExp re;
  EXPECT_EQ(re.pattern_text(), "");
  EXPECT_EQ(re.match_count(), 0);
  EXPECT_EQ(re.submatch_count(), 0);
  long position = 99;
  EXPECT_EQ(re.match_text(1, &position), "");
  EXPECT_EQ(position, -2);
  EXPECT_EQ(re.submatch_text(1, 1), "");
  EXPECT_EQ(re.replace("x"), "");
}

TEST(RegExpTest, EverySearchStartsOver) {
  RegExp re;
  // With the quote marker option, pattern_text reports the pattern after the marker became a
  // double quote.
  ASSERT_TRUE(re.search(gbk("a#引号"), "a\"", true, true, true, true));
  EXPECT_EQ(re.pattern_text(), "a\"");
  EXPECT_EQ(re.match_count(), 1);

  // Options do not carry over: case is ignored again.
  ASSERT_TRUE(re.search("A", "a", true));
  // case_sensitive true makes "A" miss "a". The next call leaves the option out, and the default
  // ignores case again.
  EXPECT_EQ(re.match_count(), 0);
  ASSERT_TRUE(re.search("A", "a"));
  EXPECT_EQ(re.match_count(), 1);

  // A rejected pattern drops the last results but keeps its own text.
  EXPECT_FALSE(re.search("(a", "a"));
  EXPECT_EQ(re.pattern_text(), "(a");
  EXPECT_EQ(re.match_count(), 0);
  EXPECT_EQ(re.match_text(1), "");
  EXPECT_EQ(re.replace("x"), "");
}

TEST(RegExpTest, Replace) {
  struct Case {
    const char* pattern;
    const char* subject;
    const char* replacement;
    const char* expected;
    bool global = true;
    bool case_sensitive = false;
  };
  // Replacement rules shown by the rows: $&, $` and $' stand for the match, the text before it and
  // the text after it; $$ gives one dollar. $n and $nn name groups, taking two digits only when
  // that group exists. So with one group "$10" is group 1 then "0", while with ten groups "$11" is
  // group 1 then "1". $0, a lone $, unknown letters and groups past the count are copied as they
  // stand. A group that took no part gives empty text.
  static const Case kCases[] = {
      {"(\\w+)@(\\w+)", "joe@home, ann@work", "$2 at $1", "home at joe, work at ann"},
      {"b", "abc", "[$&]", "a[b]c"},
      {"b", "abc", "[$`]", "a[a]c"},
      {"b", "abc", "[$']", "a[c]c"},
      {"b", "abc", "$$", "a$c"},
      {"b", "abc", "$", "a$c"},
      {"b", "abc", "x$", "ax$c"},
      {"b", "abc", "$x$", "a$x$c"},
      {"b", "abc", "$0", "a$0c"},
      {"(b)", "abc", "$2", "a$2c"},
      {"(b)", "abc", "$1$01$10", "abbb0c"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "abcdefghij", "$10,$11,$01", "j,a1,a"},
      {"(x)?b", "abc", "[$1]", "a[]c"},
      {"a", "banana", "o", "bonono"},
      {"a", "banana", "o", "bonana", false},
      {"A", "banana", "o", "bonono"},
      {"A", "banana", "o", "banana", true, true},
      {"z", "abc", "x", "abc"},
      {"", "ab", "-", "-a-b-"},
      {"文", "中文字", "<$&$&>", "中<文文>字"},
      {"(\\w)(\\w)", "ab cd", "$2$1", "ba dc"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "pattern '" << c.pattern << "' subject '" << c.subject
                                    << "' replacement '" << c.replacement << "'");
    RegExp re;
    // Multiline is fixed at true and global comes from the row, so the non-global row replaces
    // only the first "a".
    ASSERT_TRUE(re.search(gbk(c.pattern), gbk(c.subject), c.case_sensitive, true, c.global));
    EXPECT_EQ(re.replace(gbk(c.replacement)), gbk(c.expected));
  }
}

TEST(RegExpTest, ReplaceWorksOnTheLastSearchAndCopiesShareItUntilTheyMove) {
  RegExp first;
  ASSERT_TRUE(first.search("b", "abc"));
  ASSERT_TRUE(first.search("b", "bob"));
  // replace works on the most recent search, "bob", not on the earlier "abc".
  EXPECT_EQ(first.replace("x"), "xox");

  // A copy starts with the same pattern and results. Its own later search leaves the original's
  // results, count and pattern unchanged, as the checks on first show.
  RegExp copy = first;
  EXPECT_EQ(copy.replace("x"), "xox");
  EXPECT_EQ(copy.pattern_text(), "b");
  ASSERT_TRUE(copy.search("o", "zoo"));
  EXPECT_EQ(copy.replace("a"), "zaa");
  EXPECT_EQ(first.replace("x"), "xox");
  EXPECT_EQ(first.match_count(), 2);
  EXPECT_EQ(first.pattern_text(), "b");
}

TEST(RegExpTest, ReadsTheCharsetOfAMetaTag) {
  struct Case {
    const char* page;
    const char* charset;
  };
  static const Case kCases[] = {
      {"<meta charset='utf-8'>", "utf-8"},
      {"<meta http-equiv=\"Content-Type\" content='text/html; charset=big5'>", "big5"},
      {"<META CHARSET=UTF-8>", "UTF-8"},
      {"<html>\n<head><meta charset=\"gb2312\" />", "gb2312"},
      {"<meta charset=>", ""},
      {"<meta\ncharset=utf-8>", ""},
      {"<meta\r\ncharset=utf-8>", ""},
      {"jsonp({\"data\":{\"audio_name\":\"x\"}});", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.page);
    RegExp re;
    ASSERT_TRUE(re.search(kCharsetPattern, c.page));
    // Group 1 is empty both when the tag gives no value and when nothing matches at all, for
    // example when a line break sits between "<meta" and "charset".
    EXPECT_EQ(re.submatch_text(1, 1), c.charset);
  }
}

}  // namespace
}  // namespace melodrin
