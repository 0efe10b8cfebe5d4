#include "json/json_shape.h"

#include <string>

#include <QString>

#include <gtest/gtest.h>

#include "json/json_object.h"

namespace melodrin {
namespace {

TEST(JsonShapeTest, CountsTheShapeAsTheParserWillSeeIt) {
  constexpr JsonBounds kSmall{.depth = 3, .array_elements = 3, .object_members = 2, .values = 8, .string_units = 4};
  struct Case {
    const char* json;
    bool fits;
  };
  const Case cases[] = {
      {R"([1,2,3])", true},
      {R"([1,2,3,4])", false},
      {R"([true,false,null])", true},
      {R"({"a":1,"b":2})", true},
      {R"({"a":1,"b":2,"c":3})", false},
      // A member counts once, its name not apart from its value.
      {R"({"a":[1,2,3],"b":{"c":1}})", true},
      {R"([[[]]])", true},
      {R"([[[[]]]])", false},
      {R"({"a":{"b":[0]}})", true},
      {R"({"a":{"b":[{}]}})", false},
      // The document itself, then every element or member of every level.
      {R"([[1,2],[3,4],5])", true},
      {R"([[1,2],[3,4],[5]])", false},
      {R"([[],[],{}])", true},
      {R"("abcd")", true},
      {R"("abcde")", false},
      {R"({"abcde":1})", false},
      // Escapes count as written, and an escaped quote ends nothing.
      {R"("\n\n")", true},
      {R"("a\"b")", true},
      {R"("ab\"c")", false},
      // Brackets and commas inside strings are text.
      {R"(["[[[[",",,,,"])", true},
      {R"(["]]"])", true},
      {" [ 1 ,\r\n 2 , 3 ] ", true},
      // Text that breaks off inside a string, or closes what it never opened.
      {R"(["abc)", false},
      {R"(["ab\)", false},
      {R"([]])", false},
      {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(json_shape_fits(QString::fromUtf8(c.json), kSmall), c.fits);
  }
}

std::string repeated(const std::string& item, std::size_t count) {
  std::string out;
  out.reserve(item.size() * count + count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    out += item;
  }
  return out;
}

// An array of count arrays that hold elements between them.
std::string arrays(std::size_t count, std::size_t elements) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    out += (i ? ",[" : "[") + repeated("0", elements / count + (i < elements % count)) + "]";
  }
  return out + "]";
}

std::string members(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  return out;
}

// At each bound a document still parses; one past it, it reads as one that
// is no JSON. The document is {"x":..}: two values before the bounded part.
TEST(JsonShapeTest, ADocumentPastABoundDoesNotParse) {
  const JsonBounds& b = kJsonBounds;
  const auto in_x = [](const std::string& value) { return "{\"x\":" + value + "}"; };
  struct Case {
    const char* what;
    std::string at;
    std::string past;
  };
  const Case cases[] = {
      {"array elements", in_x("[" + repeated("0", b.array_elements) + "]"),
       in_x("[" + repeated("0", b.array_elements + 1) + "]")},
      {"object members", in_x("{" + members(b.object_members) + "}"), in_x("{" + members(b.object_members + 1) + "}")},
      // Three arrays of elements: with the document's two values, three more.
      {"values", in_x(arrays(3, b.values - 5)), in_x(arrays(3, b.values - 4))},
      {"depth", in_x(std::string(b.depth - 1, '[') + std::string(b.depth - 1, ']')),
       in_x(std::string(b.depth, '[') + std::string(b.depth, ']'))},
      {"string", in_x("\"" + std::string(b.string_units, 's') + "\""),
       in_x("\"" + std::string(b.string_units + 1, 's') + "\"")},
  };
  JsonObject object;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(object.parse_json(QString::fromStdString(c.at)));
    EXPECT_GE(object.type_of("x"), 4);  // an object, array or string
    EXPECT_FALSE(object.parse_json(QString::fromStdString(c.past)));
    // As any text that did not parse: no document, and the object goes on.
    EXPECT_EQ(object.get_text(), "");
    EXPECT_EQ(object.type_of("x"), -1);
    EXPECT_TRUE(object.parse_json(QStringLiteral(R"({"x":1})")));
    EXPECT_EQ(object.get_text("x"), "1");
  }
}

}  // namespace
}  // namespace melodrin
