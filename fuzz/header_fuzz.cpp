// Header blocks: normalising keeps every line with a colon, values as they
// were; the assembled block carries the default lines and the cookies.
#include "fuzz/fuzz_input.h"
#include "text/search.h"
#include "winhttp/header_block.h"

using namespace melodrin;

namespace {

const Text kLineBreak = "\r\n";

// The name is split at '-': "content-Type" gives true because "content" starts lower-case, while
// "Content-Type" gives false.
bool has_lower_word_start(const Text& name) {
  for (const Text& word : split(name, "-")) {
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') return true;
  }
  return false;
}

// Lines keep their order and count; only the names' word starts change.
void check_normalized(const Text& block) {
  const Text normalized = normalize_header_block(block);
  FUZZ_CHECK(right(normalized, 2) != kLineBreak);
  TextArray kept;
  // Only the pieces that contain a colon are expected to survive normalising.
  for (const Text& piece : split(block, kLineBreak)) {
    if (find(piece, ":") != -1) kept.push_back(piece);
  }
  if (normalized.empty()) {
    FUZZ_CHECK(kept.empty());
    return;
  }
  Text expected_shape;
  for (const Text& piece : kept) expected_shape += to_lower(piece) + kLineBreak;
  // The comparison ignores case, so only the order, count and bytes of the lines are checked. The
  // added break matches the one after each expected line.
  FUZZ_CHECK(to_lower(normalized) + kLineBreak == expected_shape);
  for (const Text& line : split(normalized, kLineBreak)) {
    // find counts from 1, so for "Host: x" the colon is at 5 and left(line, 4) is the name "Host".
    FUZZ_CHECK(!has_lower_word_start(left(line, find(line, ":") - 1)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in(data, size);
  const Text& block = in.text(0);
  const Text& name = in.text(1);

  // Only well-formed GBK blocks are checked, because a stray high byte could pair with the '\r' of
  // a line break.
  if (fuzz::well_formed_gbk(block)) check_normalized(block);

  const Text value = header_value(block, name);
  if (!value.empty()) FUZZ_CHECK(find_folded(block, name + ": " + value) != -1);

  const Text after = text_after(block, name);
  // For the last occurrence of name, the text before it, the name, and text_after rebuild the
  // whole block. With block "a:b" and name "b", at is 3 and this gives "a:" + "b" + "".
  const long at = find_backwards(block, name);
  if (at == -1) {
    FUZZ_CHECK(after.empty());
  } else {
    FUZZ_CHECK(left(block, at - 1) + name + after == block);
  }

  const HttpMethod method = in.flag(0) ? HttpMethod::post : HttpMethod::get;
  const bool complete = in.flag(1), normalize = in.flag(2);
  const Text& cookies = in.text(2);
  const Text assembled = assemble_request_headers(block, method, cookies, complete, normalize);
  if (complete) {
    for (const char* key : {"User-Agent: ", "Accept: ", "Accept-Encoding: ", "Accept-Language: ",
                            "Cache-Control: "}) {
      // With complete set, each of these default lines must be present whatever the input block
      // held.
      FUZZ_CHECK(find(assembled, key, 1, true) != -1);
    }
    if (method == HttpMethod::post) FUZZ_CHECK(find(assembled, "Content-Type:", 1, true) != -1);
  }
  if (!cookies.empty()) FUZZ_CHECK(find(assembled, "Cookie:", 1, true) != -1);
  // A removed keep-alive line could join two halves of "Cookie:"; leave that aside.
  if (!cookies.empty() && find(block, "Cookie:", 1, true) == -1 &&
      find(cookies, "Cookie:", 1, true) == -1 && find(block, "keep-alive", 1, true) == -1) {
    // When neither input already has a Cookie line, the cookies are expected as the block's final
    // line.
    const Text line = "\r\nCookie: " + cookies + kLineBreak;
    FUZZ_CHECK(right(assembled, length(line)) == line);
  }
  return 0;
}
