// Shared by the fuzz targets: how an input is cut into arguments, and the
// check that stops the run with the broken property named.
//
// An input is a header of four bytes (h[0] picks options, h[1]..h[3] are
// small signed numbers) followed by texts separated by zero bytes. Texts
// never hold a zero byte, as in the program, where every text is cut at one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/text.h"

#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "property broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

namespace melodrin::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < 4 && i < size; ++i) m_header[i] = data[i];
    const char* rest = reinterpret_cast<const char*>(data) + (size < 4 ? size : 4);
    const char* end = reinterpret_cast<const char*>(data) + size;
    if (size <= 4) return;
    m_texts.emplace_back();
    for (const char* p = rest; p != end; ++p) {
      if (*p == '\0') {
        m_texts.emplace_back();
      } else {
        m_texts.back().push_back(*p);
      }
    }
  }

  bool flag(int bit) const { return (m_header[0] >> bit) & 1; }
  unsigned options() const { return m_header[0]; }
  // i in 1..3
  long number(int i) const { return static_cast<std::int8_t>(m_header[i]); }
  // "" past the last text.
  const Text& text(std::size_t i) const {
    static const Text kEmpty;
    return i < m_texts.size() ? m_texts[i] : kEmpty;
  }
  std::size_t text_count() const { return m_texts.size(); }

 private:
  std::uint8_t m_header[4] = {0, 0, 0, 0};
  std::vector<Text> m_texts;
};

// Bytes of the character at i when walking character-wise: two for a lead
// byte (0x80 or more) with a byte behind it, else one.
inline std::size_t width_at(const Text& text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size() ? 2 : 1;
}

// Every byte of 0x80 or more is a GBK lead byte with a trail byte behind
// it. Rules that split a joined text again only hold for such texts: a stray
// high byte pairs with the separator that follows it.
inline bool well_formed_gbk(const Text& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) continue;
    if (c == 0x80 || c == 0xFF || i + 1 == text.size()) return false;
    const unsigned char t = static_cast<unsigned char>(text[++i]);
    if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
  }
  return true;
}

inline char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace melodrin::fuzz
