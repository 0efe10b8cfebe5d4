#include "json/json_shape.h"

#include <vector>

namespace melodrin {

namespace {

struct Open {
  bool array;
  std::size_t items;  // 0 until the first one starts; commas add the rest
};

bool blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

bool json_shape_fits(QStringView json, const JsonBounds& bounds) {
  std::vector<Open> open;
  open.reserve(bounds.depth);
  std::size_t values = 1;
  // A container's first item is counted where it starts, every later one at
  // its comma: each counts once, whatever it is made of.
  const auto item = [&](bool at_comma) {
    if (open.empty()) return true;
    Open& top = open.back();
    if (!at_comma && top.items != 0) return true;  // inside an item already counted
    ++top.items;
    ++values;
    return top.items <= (top.array ? bounds.array_elements : bounds.object_members) && values <= bounds.values;
  };
  const qsizetype size = json.size();
  const char16_t* const text = json.utf16();
  for (qsizetype at = 0; at < size; ++at) {
    const char16_t c = text[at];
    if (blank(c)) continue;
    switch (c) {
      case u',':
        if (!item(true)) return false;
        continue;
      case u':':
        continue;
      case u']':
      case u'}':
        if (open.empty()) return false;
        open.pop_back();
        continue;
      default:
        break;
    }
    if (!item(false)) return false;
    if (c == u'[' || c == u'{') {
      if (open.size() >= bounds.depth) return false;
      open.push_back({c == u'[', 0});
    } else if (c == u'"') {
      const qsizetype from = ++at;
      while (at < size && text[at] != u'"') at += text[at] == u'\\' ? 2 : 1;
      if (at >= size || static_cast<std::size_t>(at - from) > bounds.string_units) return false;
    }
  }
  return true;
}

}  // namespace melodrin
