// How large a JSON document may grow before it is handed to a script engine.
// The engine's own parser has limits it does not check: past them it does not
// fail, it brings the process down. One pass over the text bounds the shape
// first, far above any document the service sends.
#pragma once

#include <cstddef>

#include <QStringView>

namespace melodrin {

struct JsonBounds {
  std::size_t depth;           // arrays and objects open at once, the outermost included
  std::size_t array_elements;  // of one array
  std::size_t object_members;  // of one object
  std::size_t values;          // in the whole document, itself included; a member counts once
  std::size_t string_units;    // UTF-16 units of one string or name as written, escapes included
};

// Measured on Qt 6.4's engine: JSON.parse keeps the elements of every array
// still open on the engine's value stack and overflows it (SIGSEGV) from
// about 557,000 of them; it refuses nesting past 1,024 levels with an error
// and took objects of 2,000,000 members and strings of 256 Mi units without
// fault, though at about 2 us a member. The service's replies hold a few
// hundred values, nest 4 deep and their longest string, the lyrics, runs to
// tens of KiB. The bound on values keeps the open elements at a tenth of
// the stack's limit and a parse far inside the watchdog's time; the string
// bound lets every string under the reply cap through.
inline constexpr JsonBounds kJsonBounds{
    .depth = 64,
    .array_elements = 20'000,
    .object_members = 20'000,
    .values = 50'000,
    .string_units = 4u << 20,
};

// False when the text, read as JSON, would pass any of the bounds. It does
// not check the grammar: text that is no JSON may pass and is for the
// parser to refuse; text that breaks off inside a string or closes more than
// it opened fails.
bool json_shape_fits(QStringView json, const JsonBounds& bounds = kJsonBounds);

}  // namespace melodrin
