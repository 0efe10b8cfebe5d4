// Cookie texts: merging keeps every cookie received, drops what the server
// deleted, repeats nothing; collecting appends each Set-Cookie value.
#include <algorithm>

#include "fuzz/fuzz_input.h"
#include "winhttp/cookie_text.h"

using namespace melodrin;

namespace {

const Text kSeparator = "; ";

bool is_deletion_marker(const Text& item) {
  return item.size() >= 8 && item.compare(item.size() - 8, 8, "=deleted") == 0;
}

bool contains(const TextArray& list, const Text& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool has_duplicates(TextArray list) {
  std::sort(list.begin(), list.end());
  return std::adjacent_find(list.begin(), list.end()) != list.end();
}

// Trimmed, with a space after a final ";".
Text prepared(const Text& cookies) {
  Text out = trim(cookies);
  if (!out.empty() && out.back() == ';') out += ' ';
  return out;
}

Text ascii_without(const Text& text, char dropped) {
  Text out;
  for (char c : text) {
    const char low = static_cast<char>(c & 0x7F);
    if (low != '\0' && low != dropped) out += low;
  }
  return out;
}

// Nothing repeats, nothing comes from nowhere; every cookie received stays,
// and an old one stays unless its name came again. (An empty item at the
// end goes with the final separator.)
void check_items(const TextArray& items, const TextArray& old_items, const TextArray& new_items) {
  FUZZ_CHECK(!has_duplicates(items));
  for (const Text& item : items) FUZZ_CHECK(contains(new_items, item) || contains(old_items, item));
  for (const Text& item : new_items) {
    if (!item.empty() && !is_deletion_marker(item)) FUZZ_CHECK(contains(items, item));
  }
  for (std::size_t i = 0; i < old_items.size(); ++i) {
    const Text& item = old_items[i];
    const Text name = cookie_name(item);
    if (item.empty() || is_deletion_marker(item) || has_cookie_named(new_items, name)) continue;
    const TextArray earlier(old_items.begin(), old_items.begin() + static_cast<long>(i));
    if (!has_cookie_named(earlier, name)) FUZZ_CHECK(contains(items, item));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in(data, size);

  Text old_cookies = in.text(0);
  Text new_cookies = in.text(1);
  const Text merged = merge_cookie_text(old_cookies, new_cookies);
  FUZZ_CHECK(old_cookies == merged);
  FUZZ_CHECK(new_cookies == prepared(in.text(1)));

  const TextArray items = split(merged, kSeparator);
  const TextArray old_items = split(prepared(in.text(0)), kSeparator);
  const TextArray new_items = split(new_cookies, kSeparator);
  for (const Text& item : items) FUZZ_CHECK(!is_deletion_marker(item));
  // Splitting the merged text again gives its items back only for GBK texts.
  if (fuzz::well_formed_gbk(in.text(0)) && fuzz::well_formed_gbk(in.text(1))) {
    check_items(items, old_items, new_items);
  }

  const Text& separator = in.flag(0) ? in.text(2) : kSeparator;
  const Text unique = remove_duplicate_items(in.text(0), separator);
  if (fuzz::well_formed_gbk(in.text(0)) && fuzz::well_formed_gbk(separator)) {
    FUZZ_CHECK(separator.empty() || !has_duplicates(split(unique, separator)));
  }

  // Collection: header lines as the engine splits them, and lines built
  // from plain values, whose collected text is known in advance.
  Text cookies = in.text(2);
  collect_set_cookies(split(in.text(3), "\r\n"), cookies);
  // Appended to: only a final separator of the old text may go.
  FUZZ_CHECK(starts_with(cookies, left(in.text(2), length(in.text(2)) - 2)));

  TextArray lines;
  Text expected = in.text(2);
  for (std::size_t i = 3; i < in.text_count(); ++i) {
    const Text value = ascii_without(in.text(i), ';');
    lines.push_back("Set-Cookie: " + value + (in.flag(1) ? "" : "; Path=/"));
    expected += (i > 3 ? kSeparator : Text()) + trim(in.flag(1) ? replace_subtexts(value, "Set-Cookie:") : value);
  }
  if (!lines.empty()) {
    Text collected = in.text(2);
    collect_set_cookies(lines, collected);
    FUZZ_CHECK(collected == expected);
  }
  return 0;
}
