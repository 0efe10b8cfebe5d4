/*
 * Compiles an ECMAScript-style pattern for QRegularExpression (PCRE2) and finds all matches in one
 * pass inside search; the other methods only read the stored outcome. Pattern and subject arrive
 * as GBK Text and are turned into QString, and positions go back out as GBK byte offsets. search
 * first runs ecmascript_groups, which refuses PCRE2-only syntax and counts the capture groups.
 * engine_pattern then uses that count to rewrite the pattern where the two dialects differ. Match
 * indexes are 1-based.
 */
#include "regexp/reg_exp.h"

#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "text/codepage.h"
#include "text/search.h"

namespace melodrin {

// The outcome of one search. search builds a new one each time and stores it even when the pattern
// fails, so a failed search also drops the earlier matches.
struct RegExp::State {
  Text pattern;
  bool valid = false;
  int group_count = 0;
  QString subject;
  std::vector<QRegularExpressionMatch> matches;

  // Indexes are 1-based: index 1 is matches[0]. With 3 matches, indexes 0, 4 and any negative
  // index give nullptr.
  const QRegularExpressionMatch* match(long index) const {
    if (index < 1 || index > static_cast<long>(matches.size())) return nullptr;
    return &matches[static_cast<std::size_t>(index - 1)];
  }
};

namespace {

bool is_hex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Letter escapes with a meaning of their own; any other escaped letter stands
// for itself, as in ECMAScript, rather than for one of PCRE2's extras.
bool is_class_escape(char16_t c, bool in_class) {
  // Outside a class \B is a non-boundary. Inside one it is not listed, so engine_pattern writes a
  // plain "B".
  switch (c) {
    case u'd': case u'D': case u'w': case u'W': case u's': case u'S':
    case u'b': case u'f': case u'n': case u'r': case u't':
      return true;
    case u'B':
      return !in_class;
    default:
      return false;
  }
}

struct BracedQuantifier {
  qsizetype end = 0;  // index after the closing brace
  bool ordered = true;  // the lower bound is not above the upper one
};

// {n}, {n,} or {n,m} at from; anything else there is a literal brace.
std::optional<BracedQuantifier> braced_quantifier(const QString& pattern, qsizetype from) {
  const qsizetype n = pattern.size();
  // Reads digits and clamps the value at 2^32, so a huge count cannot overflow and still compares
  // correctly; "{99999999999}" gives low = 2^32. Returns false when there is no digit at all.
  auto number = [&](qsizetype& i, unsigned long long& value) {
    const qsizetype start = i;
    for (value = 0; i < n && is_digit(pattern[i].unicode()); ++i) {
      value = std::min<unsigned long long>(value * 10 + (pattern[i].unicode() - u'0'), 1ULL << 32);
    }
    return i > start;
  };
  qsizetype i = from + 1;
  unsigned long long low = 0;
  unsigned long long high = 0;
  if (!number(i, low)) return std::nullopt;
  high = low;
  if (i < n && pattern[i] == u',') {
    ++i;
    // "{3,}" has no upper bound, so high takes the largest value and ordered stays true.
    if (!number(i, high)) high = ~0ULL;
  }
  if (i >= n || pattern[i] != u'}') return std::nullopt;
  // For "a{2,3}b" read from index 1, end is 6. For "{5,2}", ordered is false and ecmascript_groups
  // refuses the pattern.
  return BracedQuantifier{i + 1, low <= high};
}

// The capture groups of a pattern that ECMAScript accepts; nothing for one
// it refuses, also where PCRE2 would read it as one of its own extensions
// (possessive quantifiers, (?>, (?i), (?#, (?P<, (?R), (?|, (*VERB)...).
std::optional<int> ecmascript_groups(const QString& pattern) {
  const qsizetype n = pattern.size();
  int groups = 0;
  int depth = 0;
  bool quantifiable = false;  // the last item can take a quantifier
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = pattern[i].unicode();
    switch (c) {
      case u'\\':
        if (++i == n) return std::nullopt;
        // \b and \B assert a position and take no quantifier; any other escape is an item that can
        // take one.
        quantifiable = pattern[i] != u'b' && pattern[i] != u'B';
        break;
      case u'[':
        // "]" right after "[" or "[^" closes the class: [] and [^] are whole.
        if (++i < n && pattern[i] == u'^') ++i;
        // An escaped character is skipped, so "\]" does not close the class.
        for (; i < n && pattern[i] != u']'; ++i) {
          if (pattern[i] == u'\\') ++i;
        }
        if (i >= n) return std::nullopt;
        quantifiable = true;
        break;
      case u'(':
        // Any "(?" followed by something other than ":", "=" or "!" is refused, including
        // lookbehind "(?<=" and named groups "(?<name>".
        if (i + 1 < n && pattern[i + 1] == u'?') {
          // Non-capturing groups and lookaheads only.
          const char16_t kind = i + 2 < n ? pattern[i + 2].unicode() : u'\0';
          if (kind != u':' && kind != u'=' && kind != u'!') return std::nullopt;
          i += 2;
        } else {
          ++groups;
        }
        ++depth;
        quantifiable = false;
        break;
      case u')':
        // A ")" with no open group refuses the pattern.
        if (depth-- == 0) return std::nullopt;
        quantifiable = true;
        break;
      case u'|':
      case u'^':
      case u'$':
        quantifiable = false;
        break;
      case u'*':
      case u'+':
      case u'?':
        if (!quantifiable) return std::nullopt;
        // A "?" after a quantifier makes it lazy. Quantifiable is then false, so "a++" and "a+?+"
        // are both refused at their last "+".
        if (i + 1 < n && pattern[i + 1] == u'?') ++i;  // lazy; a "+" here is no quantifier
        quantifiable = false;
        break;
      case u'{':
        if (const std::optional<BracedQuantifier> braced = braced_quantifier(pattern, i)) {
          if (!quantifiable || !braced->ordered) return std::nullopt;
          // i moves to the closing brace, and the loop's ++i steps past it.
          i = braced->end - 1;
          if (i + 1 < n && pattern[i + 1] == u'?') ++i;
          quantifiable = false;
        } else {
          // In "a{" or "{x}" the brace is plain text, which can itself take a quantifier.
          quantifiable = true;  // a literal brace
        }
        break;
      default:
        quantifiable = true;
    }
  }
  // An unclosed "(" refuses the pattern.
  if (depth != 0) return std::nullopt;
  return groups;
}

// Rewrites an ECMAScript-style pattern where PCRE2 reads it differently.
QString engine_pattern(const QString& pattern, bool multiline, int groups) {
  // CR and LF both end a line: "." matches neither, and ^ and $ see both.
  QString out = QStringLiteral("(*ANYCRLF)");
  const qsizetype n = pattern.size();
  // True only when count hex digits start at from and all of them lie inside the pattern.
  auto hex_run = [&](qsizetype from, qsizetype count) {
    if (from + count > n) return false;
    for (qsizetype k = from; k < from + count; ++k) {
      if (!is_hex(pattern[k].unicode())) return false;
    }
    return true;
  };
  bool in_class = false;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = pattern[i].unicode();
    if (c == u'\\') {
      if (i + 1 == n) {  // a trailing backslash: let the engine reject it
        out += u'\\';
        continue;
      }
      const char16_t e = pattern[++i].unicode();
      // Digits are read only while the number can still name a group. With 3 groups, "\2" becomes
      // "(?(2)\g{2})"; the braces of \g{} end the group number.
      if (!in_class && e >= u'1' && e <= u'9') {
        qsizetype end = i;
        int group = 0;
        for (; end < n && is_digit(pattern[end].unicode()) && group <= groups; ++end) {
          group = group * 10 + (pattern[end].unicode() - u'0');
        }
        if (group >= 1 && group <= groups) {
          // A group that took no part in the match, or comes later, matches
          // the empty text.
          const QString number = QString::number(group);
          out += QStringLiteral("(?(") + number + QStringLiteral(")\\g{") + number + QStringLiteral("})");
          i = end - 1;
          continue;
        }
      }
      if (e == u'u' && hex_run(i + 1, 4)) {
        out += QStringLiteral("\\x{") + pattern.mid(i + 1, 4) + u'}';
        i += 4;
      } else if (e == u'x' && hex_run(i + 1, 2)) {
        out += QStringLiteral("\\x") + pattern.mid(i + 1, 2);
        i += 2;
      } else if (e == u'c') {
        if (i + 1 < n && is_letter(pattern[i + 1].unicode())) {
          out += QStringLiteral("\\c") + pattern[++i];
        } else {
          // A \c with no letter after it becomes a literal backslash followed by "c".
          out += QStringLiteral("\\\\c");
        }
      } else if (e == u'v') {
        out += QStringLiteral("\\x0B");  // PCRE2's \v is a whole class
      } else if (is_letter(e) && !is_class_escape(e, in_class)) {
        out += QChar(e);
      } else {
        out += u'\\';
        out += QChar(e);
      }
      continue;
    }
    if (in_class) {
      if (c == u']') {
        in_class = false;
      } else if (c == u'[') {
        out += QStringLiteral("\\[");  // no POSIX [:name:] classes
        continue;
      }
      out += QChar(c);
      continue;
    }
    if (c == u'[') {
      // "[]" can match nothing, which "(?!)" reproduces. "[^]" matches any unit, line breaks
      // included.
      if (QStringView(pattern).mid(i, 2) == u"[]") {
        out += QStringLiteral("(?!)");
        i += 1;
        continue;
      }
      if (QStringView(pattern).mid(i, 3) == u"[^]") {
        out += QStringLiteral("[\\s\\S]");
        i += 2;
        continue;
      }
      in_class = true;
      out += u'[';
      if (i + 1 < n && pattern[i + 1] == u'^') {
        out += u'^';
        ++i;
      }
      continue;
    }
    if (c == u'{' && !braced_quantifier(pattern, i)) {
      out += QStringLiteral("\\{");  // a literal brace, whatever PCRE2 would make of it
      continue;
    }
    if (c == u'$' && !multiline) {
      out += QStringLiteral("\\z");  // not before a final line break
      continue;
    }
    out += QChar(c);
  }
  return out;
}

// Without global, at most one match is returned.
std::vector<QRegularExpressionMatch> all_matches(const QRegularExpression& engine,
                                                 const QString& subject, bool global) {
  std::vector<QRegularExpressionMatch> matches;
  qsizetype offset = 0;
  // The test is "<=" so an empty match at the very end is found too: "x*" on "ab" gives three
  // empty matches, at 0, 1 and 2.
  while (offset <= subject.size()) {
    QRegularExpressionMatch match = engine.match(subject, offset);
    if (!match.hasMatch()) break;
    const qsizetype start = match.capturedStart(0);
    const qsizetype end = match.capturedEnd(0);
    matches.push_back(std::move(match));
    if (!global) break;
    // After an empty match the next search starts one unit on.
    offset = end > start ? end : end + 1;
    // Stepping one unit could land inside a surrogate pair, so the offset moves past the low half.
    if (offset < subject.size() && subject[offset].isLowSurrogate() &&
        subject[offset - 1].isHighSurrogate()) {
      ++offset;
    }
  }
  return matches;
}

// 0-based byte offset in the GBK subject of UTF-16 index; -2 for none.
long byte_offset(const QString& subject, qsizetype index) {
  // Converts the prefix before index and measures it: in "中a", index 1 gives 2 because "中" takes
  // two GBK bytes.
  if (index < 0) return -2;
  return static_cast<long>(from_qstring(subject.left(index)).size());
}

// Writes the replacement for one match, expanding "$$", "$&", "$`", "$'" and "$n"/"$nn". Any other
// "$", and a "$" at the end, is copied as written.
void append_substitution(QString& out, const QString& replacement,
                         const QRegularExpressionMatch& match, const QString& subject,
                         int group_count) {
  const qsizetype n = replacement.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = replacement[i];
    if (c != u'$' || i + 1 == n) {
      out += c;
      continue;
    }
    const char16_t d = replacement[i + 1].unicode();
    if (d == u'$') {
      out += u'$';
      ++i;
    } else if (d == u'&') {
      out += match.capturedView(0);
      ++i;
    } else if (d == u'`') {
      out += QStringView(subject).left(match.capturedStart(0));
      ++i;
    } else if (d == u'\'') {
      out += QStringView(subject).mid(match.capturedEnd(0));
      ++i;
    } else if (is_digit(d)) {
      const int one = d - u'0';
      // Two digits win when that group exists. With 12 groups "$12" is group 12; with 3 groups it
      // is group 1 followed by "2".
      const int two = i + 2 < n && is_digit(replacement[i + 2].unicode())
                          ? one * 10 + (replacement[i + 2].unicode() - u'0')
                          : -1;
      if (two >= 1 && two <= group_count) {
        out += match.capturedView(two);
        i += 2;
      } else if (one >= 1 && one <= group_count) {
        out += match.capturedView(one);
        ++i;
      } else {
        out += c;  // no such group: "$7" stays as written
      }
    } else {
      out += c;
    }
  }
}

}  // namespace

RegExp::RegExp() noexcept = default;

// Every call replaces the whole state, so the matches of any earlier search are gone afterwards.
bool RegExp::search(const Text& pattern, const Text& subject, bool case_sensitive,
                    bool multiline, bool global, bool quote_marker) {
  auto state = std::make_shared<State>();
  state->pattern = quote_marker ? replace_quote_marker(pattern) : pattern;
  QRegularExpression::PatternOptions options;
  if (!case_sensitive) options |= QRegularExpression::CaseInsensitiveOption;
  if (multiline) options |= QRegularExpression::MultilineOption;
  // No DotMatchesEverythingOption and no Unicode properties: \w stays [A-Za-z0-9_].
  const QString written = to_qstring(state->pattern);
  const std::optional<int> groups = ecmascript_groups(written);
  // A refused pattern gives the engine an empty pattern. valid stays false through the check on
  // groups, so no match is searched for.
  const QRegularExpression engine(groups ? engine_pattern(written, multiline, *groups) : QString(),
                                  options);
  state->subject = to_qstring(subject);
  state->valid = groups && engine.isValid();
  if (state->valid) {
    // The rewriting adds only non-capturing constructs, so captureCount equals the group count of
    // the written pattern.
    state->group_count = engine.captureCount();
    state->matches = all_matches(engine, state->subject, global);
  }
  m_state = std::move(state);
  return m_state->valid;
}

Text RegExp::pattern_text() const { return m_state ? m_state->pattern : Text{}; }

// Text between matches is copied unchanged, and without global only the first match is replaced.
// With no matches the result is the subject, converted back to Text.
Text RegExp::replace(const Text& replacement) const {
  if (!m_state || !m_state->valid) return {};
  const QString with = to_qstring(replacement);
  const QString& subject = m_state->subject;
  QString out;
  qsizetype done = 0;
  for (const QRegularExpressionMatch& match : m_state->matches) {
    out += QStringView(subject).mid(done, match.capturedStart(0) - done);
    append_substitution(out, with, match, subject, m_state->group_count);
    done = match.capturedEnd(0);
  }
  out += QStringView(subject).mid(done);
  return from_qstring(out);
}

long RegExp::match_count() const {
  return m_state ? static_cast<long>(m_state->matches.size()) : 0;
}

Text RegExp::match_text(long match_index, long* position) const {
  const QRegularExpressionMatch* match = m_state ? m_state->match(match_index) : nullptr;
  // The position is -2 when there is no such match.
  if (position) *position = match ? byte_offset(m_state->subject, match->capturedStart(0)) : -2;
  return match ? from_qstring(match->captured(0)) : Text{};
}

Text RegExp::submatch_text(long match_index, long submatch_index, long* position) const {
  const QRegularExpressionMatch* match = m_state ? m_state->match(match_index) : nullptr;
  // Sub-match indexes run from 1 to group_count. A group that took no part in the match has a
  // start of -1, so its position is -2 and its text is empty.
  if (match && (submatch_index < 1 || submatch_index > m_state->group_count)) match = nullptr;
  const int group = static_cast<int>(submatch_index);
  if (position) *position = match ? byte_offset(m_state->subject, match->capturedStart(group)) : -2;
  return match ? from_qstring(match->captured(group)) : Text{};
}

long RegExp::submatch_count() const {
  // The count is 0 when nothing matched, even when the pattern has groups.
  return m_state && !m_state->matches.empty() ? m_state->group_count : 0;
}

}  // namespace melodrin
