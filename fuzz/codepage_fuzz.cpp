// Code-page conversion: UTF-16 in, GBK out and back again unchanged; the
// strict UTF-8 reader refuses exactly the ill-formed inputs.
#include <QString>

#include "fuzz/fuzz_input.h"
#include "text/codepage.h"

using namespace melodrin;

namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool well_formed_utf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned c = p[i];
    std::size_t len;
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > n) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes wide(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);

  // Only the units before the first zero unit count; an odd last byte is ignored.
  const Text gbk = from_wide_bytes(wide);
  std::size_t units = 0;
  while (units * 2 + 1 < wide.size() && (wide[units * 2] != 0 || wide[units * 2 + 1] != 0)) ++units;
  FUZZ_CHECK(from_wide_bytes(Bytes(wide.begin(), wide.begin() + static_cast<long>(units * 2))) == gbk);
  FUZZ_CHECK(gbk.find('\0') == Text::npos);

  // Whatever the converter wrote is GBK that survives every round trip.
  const Bytes back = to_wide_bytes(gbk);
  if (gbk.empty()) {
    FUZZ_CHECK(back.empty());
  } else {
    FUZZ_CHECK(back.size() % 2 == 0 && back.size() >= 4);
    FUZZ_CHECK(back[back.size() - 1] == 0 && back[back.size() - 2] == 0);
    FUZZ_CHECK(to_wide_bytes(gbk, true) == Bytes(back.begin(), back.end() - 2));
  }
  FUZZ_CHECK(from_wide_bytes(back) == gbk);
  FUZZ_CHECK(from_qstring(to_qstring(gbk)) == gbk);
  FUZZ_CHECK(utf8_to_gbk(gbk_to_utf8(gbk)) == gbk);
  FUZZ_CHECK(strict_utf8_to_gbk(gbk_to_utf8(gbk)) == gbk);

  // The same bytes read as UTF-8 and as a GBK text.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(strict_utf8_to_gbk(bytes).has_value() == well_formed_utf8(bytes));
  const Text text = bytes.substr(0, bytes.find('\0'));
  const Bytes text_wide = to_wide_bytes(text);
  FUZZ_CHECK(text.empty() == text_wide.empty());
  FUZZ_CHECK(text_wide.size() % 2 == 0);
  (void)gbk_to_utf8(text);
  for (const char* charset : {"utf-8", "big5", "UTF-16", "shift_jis", "GB2312", "x-unknown"}) {
    (void)decode_to_gbk(wide, charset);
  }
  return 0;
}
