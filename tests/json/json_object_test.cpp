/*
 * Tests JsonObject, which parses text as script or as strict JSON into a shared ScriptEngine and
 * reads and writes it through member paths rooted at the global "da". Reads come back two ways:
 * get_text gives GBK Text, and get_string or get_values give Qt values that keep every character.
 * Writes cover plain texts, evaluated script, merges and array edits. The tests also check that
 * copies share one engine until one of them parses again, that an engine outlives its object, that
 * an object without an engine gives empty results, and that objects on separate threads stay
 * apart.
 */
#include "json/json_object.h"

#include <cmath>
#include <functional>
#include <memory>
#include <limits>
#include <thread>
#include <vector>

#include <QThread>

#include <QString>

#include <gtest/gtest.h>

#include "text/codepage.h"

namespace melodrin {
namespace {

// Parses and records a failure, tagged with the offending text, without stopping the test, so the
// object is returned either way.
JsonObject parsed(const Text& json) {
  JsonObject object;
  // The streamed json names the document that failed in the failure message.
  EXPECT_TRUE(object.parse(json)) << json;
  return object;
}

// This document escapes the slash as "\/"; kSongCompact is the same document with a plain slash,
// the form the whole document takes when it is written back as JSON.
const char kSong[] =
    R"({"data":{"album_name":"A","audio_name":"x\/y","n":12,"f":1.5,"t":true,"z":null,)"
    R"("o":{"k":1},"arr":[1,"two"]},"list":[{"name":"n0"},{"name":"n1"}]})";
// Expected result of reading the whole document, by the empty path or by "da", as JSON.
const char kSongCompact[] =
    R"({"data":{"album_name":"A","audio_name":"x/y","n":12,"f":1.5,"t":true,"z":null,)"
    R"("o":{"k":1},"arr":[1,"two"]},"list":[{"name":"n0"},{"name":"n1"}]})";

// A plain read converts values as script does: null and missing members give "", an object gives
// "[object Object]" and an array joins its elements with commas. A JSON read serializes the value,
// yet a missing member still gives "" and not "null".
TEST(JsonObjectTest, ReadsTextsAtPaths) {
  struct Case {
    const char* path;
    bool as_json;
    const char* text;
  };
  // Each path is read twice from the same parsed document, plain and as JSON; a path may name the
  // root "da" itself.
  static const Case kCases[] = {
      {"data.audio_name", false, "x/y"},
      {"data.album_name", true, "\"A\""},
      {"data.n", false, "12"},
      {"data.n", true, "12"},
      {"data.f", false, "1.5"},
      {"data.t", false, "true"},
      {"data.z", false, ""},
      {"data.z", true, "null"},
      {"data.missing", false, ""},
      {"data.missing", true, ""},
      {"no.such.member", false, ""},
      {"no.such.member", true, ""},
      {"data.o", false, "[object Object]"},
      {"data.o", true, "{\"k\":1}"},
      {"data.arr", false, "1,two"},
      {"data.arr", true, "[1,\"two\"]"},
      {"list[1].name", false, "n1"},
      {"da.data.album_name", false, "A"},
      {"", true, kSongCompact},
      {"da", true, kSongCompact},
  };
  const JsonObject object = parsed(kSong);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.path << (c.as_json ? " as json" : ""));
    // SCOPED_TRACE above labels each failure with its path and mode.
    EXPECT_EQ(object.get_text(c.path, c.as_json), c.text);
  }
}

// get_string keeps characters that get_text, which converts to GBK, cannot hold.
TEST(JsonObjectTest, GetStringKeepsWhatGbkCannotHold) {
  JsonObject object;
  // Escapes and backslashes as a document writes them; GBK has none of these
  // characters but the first.
  ASSERT_TRUE(object.parse(R"({"a":"\u5468 \uc544\uc774\uc720 \u0e44\u0e17\u0e22 \ud83c\udfb5 e\u0301 \\ \/","n":5})"));
  // The expected value is the UTF-8 form of the same characters, with "\\" and "\/" read as one
  // backslash and one slash.
  EXPECT_EQ(object.get_string("a"),
            QString::fromUtf8("\xe5\x91\xa8 \xec\x95\x84\xec\x9d\xb4\xec\x9c\xa0 \xe0\xb9\x84\xe0\xb8\x97\xe0\xb8\xa2 "
                              "\xf0\x9f\x8e\xb5 e\xcc\x81 \\ /"));
  EXPECT_EQ(object.get_string("n"), QStringLiteral("5"));
  EXPECT_TRUE(object.get_string("missing").isEmpty());
  // The GBK read stays as it is.
  EXPECT_EQ(object.get_text("a").substr(0, 2), "\xd6\xdc");

  // Where GBK holds every character, both reads agree, whatever the path.
  const JsonObject song = parsed(std::string(kSong) + "");
  song.get_engine()->add_code("var dat = {x: 'global'}; da.dat = {x: 'member'}; da.s = 'a\\u2400b'");
  // Besides plain member paths, the list holds forms that may resolve oddly or not at all: a
  // quoted bracket name, a doubled dot, a non-numeric index, a string's length and the empty path.
  // Whatever each gives, the two reads must match.
  for (const char* path : {"data.album_name", "data.audio_name", "data.n", "data.f", "data.t", "data.z", "data.o",
                           "data.arr", "data.arr[1]", "data.arr[7]", "data.missing", "no.such.member", "list[1].name",
                           "[0]", "da.data.album_name", "da.list[0].name", "dat.x", "da.dat.x",
                           "data.album_name.length", "data['n']", "", "da", "s", "data..n", "data.arr[x]"}) {
    SCOPED_TRACE(path);
    // to_qstring turns the GBK read into a QString so the two reads can be compared.
    EXPECT_EQ(song.get_string(path), to_qstring(song.get_text(path)));
  }
}

// get_values answers many paths in one call; each answer must equal what the same path gives when
// asked alone.
TEST(JsonObjectTest, GetValuesReadsManyPathsInOneCallAsOneByOne) {
  const JsonObject song = parsed(kSong);
  // Adds a global dat that shadows nothing in da, a member da.dat, and a member whose x is a
  // getter.
  song.get_engine()->add_code("var dat = {x: 'global'}; da.dat = {x: 'member'}; da.data.g = {get x() { return 1; }}");
  // Paths that share their first steps, also steps that lead nowhere.
  const std::vector<Text> paths = {
      "data.album_name", "data.audio_name", "data.o.k",   "data.o.missing", "no.such",  "no.such.member",
      "data.arr[1]",     "data.arr[7]",     "data.arr",   "list[1].name",   "list[0]",  "dat.x",
      "da.dat.x",        "data.g.x",        "data.g",     "[0]",            "data..n",  "",
      "data.album_name.length",             "data.album_name",
  };
  // Each entry is empty where a path does not end on a value found through its own data members.
  const std::vector<std::optional<QJSValue>> together = song.get_values(paths);
  ASSERT_EQ(together.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    // A one-path call is the reference each batched answer is checked against.
    const std::optional<QJSValue> alone = song.get_values({paths[i]}).front();
    ASSERT_EQ(together[i].has_value(), alone.has_value());
    // strictlyEquals compares without coercion, and objects by identity, so the batched call must
    // hand back the same object instances.
    if (alone) EXPECT_TRUE(together[i]->strictlyEquals(*alone));
  }
  EXPECT_EQ(together[0]->toString(), QStringLiteral("A"));
  EXPECT_EQ(together[2]->toInt(), 1);
  // A missing member, a missing parent at either depth and an index past the end each give no
  // value rather than an undefined one.
  EXPECT_FALSE(together[3] || together[4] || together[5] || together[7]);
  EXPECT_EQ(together[9]->toString(), QStringLiteral("n1"));
  EXPECT_EQ(together[11]->toString(), QStringLiteral("global"));  // a path that starts with var_name is tried as it is
  EXPECT_FALSE(together[13]);                                      // a getter is never run
  EXPECT_FALSE(together[16] || together[17] || together[18]);      // not plain member paths, or inherited
}

// A document parsed as script can hold getters, and reading them must not break the object.
TEST(JsonObjectTest, GetStringOfADocumentMadeByScriptIsBoundLikeEveryCall) {
  JsonObject object;
  // The parsed text is a script object literal, not JSON, so the getters are kept.
  ASSERT_TRUE(object.parse("{get loops() { for (;;) {} }, get throws() { throw 1; }, plain: 'p'}"));
  // A throwing getter and an endless one both give a null QString; that the loops read returns at
  // all shows it is cut off like every other call.
  EXPECT_EQ(object.get_string("throws"), QString());
  EXPECT_EQ(object.get_string("loops"), QString());
  // The engine is whole afterwards.
  EXPECT_EQ(object.get_string("plain"), QStringLiteral("p"));
}

// parse_json accepts only JSON text and evaluates none of it as script.
TEST(JsonObjectTest, ParseJsonReadsJsonAndRunsNothing) {
  JsonObject object;
  ASSERT_TRUE(object.parse_json(QStringLiteral(R"({"data":{"album_name":"A\u00e9","n":[1,2]},"__proto__":{"p":1}})")));
  EXPECT_EQ(object.get_string("data.album_name"), QStringLiteral("A\u00e9"));
  EXPECT_EQ(object.get_text("data.n"), "1,2");
  // A member named __proto__ is a member, not the document's prototype.
  EXPECT_EQ(object.type_of("p"), 0);
  EXPECT_EQ(object.type_of("__proto__.p"), 2);
  // An assignment inside a value, a bare statement, a document cut short and an empty text must
  // each be rejected.
  for (const char* script : {"{\"a\": (ran = 1)}", "ran = 1", "{\"a\":1", ""}) {
    SCOPED_TRACE(script);
    EXPECT_FALSE(object.parse_json(QString::fromUtf8(script)));
    // ran is looked for both as a document member here and as a global below; neither may exist
    // after a rejected text.
    EXPECT_EQ(object.get_text("ran"), "");
    EXPECT_FALSE(object.get_engine()->eval_bool("typeof ran != 'undefined'"));
  }
  // The next document reads as ever.
  EXPECT_TRUE(object.parse_json(QStringLiteral("[1]")));
  EXPECT_EQ(object.get_text("[0]"), "1");
}

// resolve_path rewrites its argument in place into a full expression rooted at "da" and reports
// whether that expression exists; exists gives the same answer.
TEST(JsonObjectTest, ResolvesPathsAgainstTheDocument) {
  struct Case {
    const char* path;
    bool found;
    const char* resolved;
  };
  // A path found as given is kept; "" becomes "da"; other paths get "da" prefixed, with a dot
  // unless they start with "[". "da.data.missing" is not found as given, so it ends as
  // "da.da.data.missing".
  static const Case kCases[] = {
      {"", true, "da"},
      {"da", true, "da"},
      {"data.n", true, "da.data.n"},  // begins with "da" but is no global
      {"da.data.n", true, "da.data.n"},
      {"da.data.missing", false, "da.da.data.missing"},
      {"[0]", false, "da[0]"},
      {"list", false, "da.list"},
  };
  const JsonObject object = parsed(R"({"data":{"n":1}})");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    Text path = c.path;
    // The path is passed as a mutable copy because resolve_path changes it.
    EXPECT_EQ(object.resolve_path(path), c.found);
    EXPECT_EQ(path, c.resolved);
    EXPECT_EQ(object.exists(c.path), c.found);
  }
}

// parse evaluates its text as script; it reports success only when the result is an object or
// array, or any value when the text is taken as a literal.
TEST(JsonObjectTest, ParsesTextAsScript) {
  struct Case {
    const char* text;
    bool as_literal;
    bool result;
    const char* document;
  };
  // A non-literal result that is a string is evaluated once more, so a quoted document becomes
  // that document, while a plain string such as 'abc' fails. The empty text gives undefined, read
  // back as "", or null when literal.
  static const Case kCases[] = {
      {"", false, false, ""},  // eval() gives undefined
      {"", true, false, "null"},
      {"null", false, false, "null"},
      {"null", true, false, "null"},
      {R"({"a":1})", false, true, R"({"a":1})"},
      {R"({"a":1})", true, true, R"({"a":1})"},
      {"[1,2]", false, true, "[1,2]"},
      // A string holding a document is evaluated once more, unless literal.
      {R"("[1,{\"b\":2}]")", false, true, R"([1,{"b":2}])"},
      {R"("[1,{\"b\":2}]")", true, true, R"("[1,{\"b\":2}]")"},
      {R"x("({\"a\":1})")x", false, true, R"({"a":1})"},
      {"'abc'", false, false, "null"},
      {"'abc'", true, true, "\"abc\""},
      {"{", false, false, "null"},
      {R"({"a":1} trailing)", false, false, "null"},
      {R"((function () { return {"a": [1]} })())", false, true, R"({"a":[1]})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.text << (c.as_literal ? " literal" : ""));
    JsonObject object;
    // The stored member shows that parse replaces the whole document, even when it fails.
    object.set_value("left", "over");
    EXPECT_EQ(object.parse(c.text, c.as_literal), c.result);
    // The empty path with true writes the whole document as JSON.
    EXPECT_EQ(object.get_text("", true), c.document);
  }
}

TEST(JsonObjectTest, ReadsADocumentThatIsAnArray) {
  const JsonObject object = parsed(R"([{"name":"n0"},5])");
  EXPECT_EQ(object.get_text("[0].name"), "n0");
  EXPECT_EQ(object.get_text("[1]"), "5");
  // count() with no path counts the elements of the document itself.
  EXPECT_EQ(object.count(), 2);
  // 5 is the JsonType value for an array.
  EXPECT_EQ(object.type_of(), 5);
}

// copy() and plain assignment share the first object's engine; a later parse gives the parsing
// object an engine of its own.
TEST(JsonObjectTest, CopiesShareTheEngineUntilTheyParse) {
  JsonObject first = parsed(R"({"a":"old"})");
  JsonObject second = first.copy();
  JsonObject third = first;
  second.set_value("a", "new");
  third.set_value("b", "3");
  // Writes made through either copy show in the first object, since all three read one document.
  EXPECT_EQ(first.get_text("a"), "new");
  EXPECT_EQ(first.get_text("b"), "3");

  // This parse moves second onto a new engine; first and third keep the old document.
  EXPECT_TRUE(second.parse(R"({"a":"other"})"));
  EXPECT_EQ(second.get_text("a"), "other");
  EXPECT_EQ(first.get_text("a"), "new");
  EXPECT_EQ(third.get_text("a"), "new");
  EXPECT_EQ(first.get_engine(), third.get_engine());
  EXPECT_NE(first.get_engine(), second.get_engine());
}

// A U+2400 character in a parsed document stands for a backslash and reads back as one, and so do
// backslashes stored by set_value; a backslash escaped in the document is an ordinary one.
TEST(JsonObjectTest, TurnsTheBackslashPlaceholderBackOnEveryTextRead) {
  JsonObject object = parsed(R"({"parsed":"a\u2400b","escaped":"a\\b"})");
  // The C++ literal holds single backslashes, two of them here.
  object.set_value("stored", "C:\\dir\\file");
  struct Case {
    const char* path;
    const char* text;
    const char* json;
  };
  static const Case kCases[] = {
      {"parsed", "a\\b", "\"a\\b\""},
      {"stored", "C:\\dir\\file", "\"C:\\dir\\file\""},
      // A backslash from the document's own escapes is an ordinary one.
      {"escaped", "a\\b", "\"a\\\\b\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(object.get_text(c.path), c.text);
    EXPECT_EQ(object.get_json(c.path), c.json);
    EXPECT_EQ(object.get_text(c.path, true), c.json);
  }
  EXPECT_EQ(object.to_json(),
            R"({"parsed":"a\b","escaped":"a\\b","stored":"C:\dir\file"})");
  TextArray values;
  object.node_values(values);
  // node_values gives "?" where the placeholder stood, unlike the single reads above.
  EXPECT_EQ(values, (TextArray{"a?b", "a\\b", "C:?dir?file"}));
}

// set_value stores plain text byte for byte, with no script evaluation of it.
TEST(JsonObjectTest, StoresPlainTextsUnchanged) {
  // 0x81 0x5C, one GBK character whose second byte is a backslash, comes
  // last: a backslash escaped there would eat the closing quote.
  const Text value = "back\\slash 'single' \"double\" cr\r lf\n " + utf8_to_gbk("年") + "\x81\x5C";
  JsonObject object;
  object.set_value("v", value);
  EXPECT_EQ(object.get_text("v"), value);
  // Writing as JSON escapes the double quotes, CR and LF, but each stored backslash comes out as
  // one raw backslash.
  EXPECT_EQ(object.to_json(), "{\"v\":\"back\\slash 'single' \\\"double\\\" cr\\r lf\\n " +
                                  utf8_to_gbk("年") + "\x81\x5C\"}");
  // The empty path replaces the whole document with the text.
  object.set_value("", "whole");
  EXPECT_EQ(object.get_text(), "whole");
  // A path whose parent does not exist writes nothing and reports false.
  EXPECT_FALSE(object.set_value("no.parent", "x"));
}

// A GBK lead byte with no valid trail must not hide the quote after it from the escaping.
TEST(JsonObjectTest, KeepsPlainTextsWithUnpairedBytesInsideTheLiteral) {
  // A byte GBK cannot pair must not shield the quote or line break after it,
  // or the rest of the value runs as script.
  struct Case {
    const char* value;
    const char* text;
  };
  static const Case kCases[] = {
      {"\x80'+(da.ran=1)//", "\x80'+(da.ran=1)//"},
      {"\xFF'+(da.ran=1)//", "\xFF'+(da.ran=1)//"},
      {"\x81'+(da.ran=1)//", "?'+(da.ran=1)//"},  // a lead byte without its trail
      {"\x80\r\n\x80\\\x80\"", "\x80\r\n\x80\\\x80\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    JsonObject object;
    object.set_value("v", c.value);
    // Bytes 0x80 and 0xFF come back unchanged; a lone lead byte 0x81 becomes "?".
    EXPECT_EQ(object.get_text("v"), c.text);
    // 0 means da.ran is missing: the quote did not close the literal, so the appended script never
    // ran.
    EXPECT_EQ(object.type_of("ran"), 0);
  }
}

// With true, set_value evaluates the value and merges it into an existing object member by member:
// nested objects merge, arrays append, and other values are replaced. Where the target is no
// object, the value is assigned.
TEST(JsonObjectTest, WritesJsonByMergingIntoObjectsAndAssigningElsewhere) {
  struct Case {
    const char* document;
    const char* path;
    const char* value;
    bool fails;
    const char* after;
  };
  // In the first case "arr":[1] plus [2,3] gives [1,2,3] and "sub" gains "y" beside "x". An empty
  // value leaves an object as it is but removes any other member.
  static const Case kCases[] = {
      {R"({"o":{"s":"a","b":true,"n":1,"arr":[1],"sub":{"x":1}}})", "o",
       R"({"s":"b","b":false,"n":2,"arr":[2,3],"sub":{"y":2},"new":"z"})", false,
       R"({"o":{"s":"b","b":false,"n":2,"arr":[1,2,3],"sub":{"x":1,"y":2},"new":"z"}})"},
      {R"({"a":1})", "", R"({"b":2})", false, R"({"a":1,"b":2})"},
      {R"({"s":"a"})", "s", R"({"k":1})", false, R"({"s":{"k":1}})"},
      {R"({"n":1})", "n", "[1,2]", false, R"({"n":[1,2]})"},
      {R"({})", "m", "5", false, R"({"m":5})"},
      // The value is script: a string literal is evaluated once more.
      {R"({})", "m", R"('"text"')", false, R"({"m":"text"})"},
      {R"({"o":{"a":1}})", "o", "", false, R"({"o":{"a":1}})"},
      {R"({"s":"a","t":1})", "s", "", false, R"({"t":1})"},
      // An array member takes nothing from a null, and the merge goes on.
      {R"({"o":{"a":[1],"s":"x"}})", "o", R"({"a":null,"s":"y"})", false,
       R"({"o":{"a":[1],"s":"y"}})"},
      // A null member stops the merge after the members before it.
      {R"({"o":{"z":null}})", "o", R"({"a":"x","z":{"c":1}})", true, R"({"o":{"z":null,"a":"x"}})"},
      {R"({})", "no.parent", "1", true, R"({})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.document << " at '" << c.path << "' <- " << c.value);
    JsonObject object = parsed(c.document);
    // The third argument asks for the value to be evaluated as script and merged, instead of
    // stored as text.
    const bool result = object.set_value(c.path, c.value, true);
    // Only the failing cases check the result; all of them check the document.
    if (c.fails) EXPECT_FALSE(result);
    EXPECT_EQ(object.to_json(), c.after);
  }
}

// set_json evaluates its text and assigns the result, replacing whatever the member held.
TEST(JsonObjectTest, SetJsonAssignsEvaluatedScript) {
  JsonObject object = parsed(R"({"a":1})");
  EXPECT_TRUE(object.set_json("b", R"({"c":[true]})"));
  // The text is the script string "'two'"; that string is evaluated again, so "a" ends up holding
  // two.
  object.set_json("a", "\"'two'\"");
  EXPECT_FALSE(object.set_json("no.parent", "1"));
  EXPECT_EQ(object.to_json(), R"({"a":"two","b":{"c":[true]}})");
}

// json_type and type_of agree for every case. Missing members read as null, while a path whose
// parent is missing, a function or a Date reads as other.
TEST(JsonObjectTest, TellsTypes) {
  struct Case {
    const char* path;
    JsonType type;
  };
  static const Case kCases[] = {
      {"s", JsonType::string},       {"a", JsonType::array},     {"o", JsonType::object},
      {"n", JsonType::number},       {"b", JsonType::boolean},   {"z", JsonType::null},
      {"missing", JsonType::null},   {"", JsonType::object},     {"f", JsonType::other},
      {"d", JsonType::other},        {"missing.deeper", JsonType::other},  // the null test itself fails
  };
  // f and d are added by script below, since JSON cannot hold a function or a Date.
  JsonObject object = parsed(R"({"s":"x","a":[],"o":{},"n":1,"b":false,"z":null})");
  object.set_json("f", "(function () {})");
  object.set_json("d", "new Date(0)");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(object.json_type(c.path), c.type);
    EXPECT_EQ(object.type_of(c.path), static_cast<int>(c.type));
  }
}

// count gives the length of arrays and 0 for anything else; member_names lists an object's member
// names and returns how many it listed.
TEST(JsonObjectTest, CountsArraysAndNamesObjectMembers) {
  struct Case {
    const char* path;
    long count;
    TextArray names;
  };
  const Case kCases[] = {
      {"a", 3, {}},        {"o", 0, {"x", "y"}}, {"e", 0, {}},     {"s", 0, {}},
      {"missing", 0, {}},  {"no.such", 0, {}},   {"", 0, {"a", "o", "e", "s"}},
  };
  JsonObject object = parsed(R"({"a":[1,2,3],"o":{"x":1,"y":{"z":2}},"e":{},"s":"abc"})");
  // The function member is left out of o's names, which stay {"x","y"}.
  object.set_json("o.f", "(function () {})");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(object.count(c.path), c.count);
    // The stale entry shows member_names clears its output first.
    TextArray names{"stale"};
    EXPECT_EQ(object.member_names(names, c.path), static_cast<long>(c.names.size()));
    EXPECT_EQ(names, c.names);
  }
}

// node_values collects strings, numbers and booleans in document order and skips nulls. Nested
// objects and arrays are entered only when recursive, though the value at the path itself may be
// an array.
TEST(JsonObjectTest, CollectsLeafValues) {
  struct Case {
    const char* document;
    const char* path;
    bool recursive;
    TextArray values;
  };
  const char* const kMixed =
      R"({"s":"str","n":1.5,"b":true,"z":null,"o":{"x":"in","deep":{"y":2}},"a":[3,"four"],"t":"last"})";
  // Values are joined with a fixed separator and then split again, so an empty last value vanishes
  // and a value that holds the separator splits apart.
  const Case kCases[] = {
      {kMixed, "", false, {"str", "1.5", "true", "last"}},
      {kMixed, "", true, {"str", "1.5", "true", "in", "2", "3", "four", "last"}},
      {kMixed, "o", true, {"in", "2"}},
      {kMixed, "a", false, {"3", "four"}},
      {kMixed, "missing", true, {}},
      {R"({"a":"","b":"x"})", "", false, {"", "x"}},
      {R"({"a":"x","b":""})", "", false, {"x"}},  // an empty last value gives no piece
      {R"({"s":"年"})", "", false, {utf8_to_gbk("年")}},
      // The separator is a fixed text: a value that holds it falls apart.
      {R"({"s":"a[2020年7月20日20时0分0秒]b","n":1})", "", false, {"a", "b", "1"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.document << " at '" << c.path << "'"
                                    << (c.recursive ? " recursive" : ""));
    // Documents are converted to GBK first, the encoding parse reads.
    const JsonObject object = parsed(utf8_to_gbk(c.document));
    // The stale entry checks that the output is cleared before filling.
    TextArray values{"stale"};
    EXPECT_EQ(object.node_values(values, c.path, c.recursive), static_cast<long>(c.values.size()));
    EXPECT_EQ(values, c.values);
  }
}

// array_add turns a non-array member into a one-element array, creates a missing member, and with
// at_front inserts at the start; with is_json the value is evaluated.
TEST(JsonObjectTest, AddsToArrays) {
  struct Case {
    const char* document;
    const char* value;
    const char* path;
    bool is_json;
    bool at_front;
    const char* after;
  };
  static const Case kCases[] = {
      {R"({"n":5})", "x", "n", false, false, R"({"n":["x"]})"},
      {R"({"a":[1]})", "x", "a", false, true, R"({"a":["x",1]})"},
      {R"({"a":[1]})", R"({"k":2})", "a", true, false, R"({"a":[1,{"k":2}]})"},
      {R"({})", "7", "new", true, false, R"({"new":[7]})"},
      {"[]", "x", "", false, false, R"(["x"])"},
      // A quote in a plain value breaks the fragment: nothing is written.
      {R"({"n":5})", "it's", "n", false, false, R"({"n":5})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.document << " <- " << c.value);
    JsonObject object = parsed(c.document);
    object.array_add(c.value, c.path, c.is_json, c.at_front);
    EXPECT_EQ(object.to_json(), c.after);
  }
}

// A plain read gives only string elements and "" for others; a JSON read serializes any element;
// an index out of range, negative included, gives "" both ways.
TEST(JsonObjectTest, ReadsArrayMembers) {
  struct Case {
    long index;
    const char* text;
    const char* json;
  };
  static const Case kCases[] = {
      {0, "", "1"},  // the plain read takes strings only
      {1, "two", "\"two\""},
      {2, "", "{\"k\":3}"},
      {3, "", "null"},
      {9, "", ""},
      {-1, "", ""},
  };
  const JsonObject object = parsed(R"({"a":[1,"two",{"k":3},null]})");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(object.array_get_text(c.index, "a"), c.text);
    EXPECT_EQ(object.array_get_text(c.index, "a", true), c.json);
  }
}

// array_set pads with null up to the index; on an object it sets the member named by the index.
// array_remove shifts later elements down and does nothing out of range or on a missing member.
TEST(JsonObjectTest, SetsAndRemovesArrayMembers) {
  struct Case {
    const char* action;
    long index;
    const char* path;
    const char* value;
    bool is_json;
    const char* after;
  };
  static const Case kCases[] = {
      {"set", 0, "a", "x", false, R"({"a":["x",2,3],"o":{}})"},
      {"set", 4, "a", "true", true, R"({"a":[1,2,3,null,true],"o":{}})"},
      {"set", 2, "o", "v", false, R"({"a":[1,2,3],"o":{"2":"v"}})"},
      {"set", 0, "a", "it's", false, R"({"a":[1,2,3],"o":{}})"},
      {"remove", 0, "a", "", false, R"({"a":[2,3],"o":{}})"},
      {"remove", 5, "a", "", false, R"({"a":[1,2,3],"o":{}})"},
      {"remove", 0, "missing", "", false, R"({"a":[1,2,3],"o":{}})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.action << " " << c.path << "[" << c.index << "]");
    JsonObject object = parsed(R"({"a":[1,2,3],"o":{}})");
    // The action is wrapped in a Text so the comparison is by content.
    if (Text(c.action) == "set")
      object.array_set(c.index, c.path, c.value, c.is_json);
    else
      object.array_remove(c.index, c.path);
    EXPECT_EQ(object.to_json(), c.after);
  }
}

TEST(JsonObjectTest, RemovesMembers) {
  JsonObject object = parsed(R"({"a":1,"b":{"c":2,"d":3}})");
  // remove reports true for each member it took out and false when the parent is missing.
  EXPECT_TRUE(object.remove("a"));
  EXPECT_TRUE(object.remove("b.c"));
  EXPECT_FALSE(object.remove("no.such"));
  EXPECT_EQ(object.to_json(), R"({"b":{"d":3}})");
  // clear leaves an empty object, not an empty document.
  object.clear();
  EXPECT_EQ(object.to_json(), "{}");
}

// Numbers are written with at most 13 significant digits in script's number spelling.
TEST(JsonObjectTest, WritesNumbersWithThirteenSignificantDigits) {
  struct Case {
    double number;
    const char* text;
  };
  // 1234567890.123456 keeps ten integer digits and three fraction digits; 12345678901234567 keeps
  // 1234567890123 and pads with zeros to its magnitude; 1e21 takes the exponent form.
  static const Case kCases[] = {
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0, "0"},
      {1234567890.123456, "1234567890.123"},
      {1.0 / 3, "0.3333333333333"},
      {12345678901234567.0, "12345678901230000"},
      {1e21, "1e+21"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::nan(""), "NaN"},
  };
  JsonObject object;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // Each case overwrites the same member, so one object serves them all.
    object.set_number("n", c.number);
    EXPECT_EQ(object.get_text("n"), c.text);
  }
}

// get_number converts as script does, a numeric string to its number and true to 1; a non-numeric
// string, null, an object or a missing path gives 0.
TEST(JsonObjectTest, ReadsNumbers) {
  struct Case {
    const char* path;
    double number;
  };
  static const Case kCases[] = {
      {"n", 12.5}, {"s", 7},       {"bad", 0},       {"t", 1}, {"z", 0},
      {"o", 0},    {"missing", 0}, {"missing.x", 0},
  };
  const JsonObject object = parsed(R"({"n":12.5,"s":"7","bad":"x","t":true,"z":null,"o":{}})");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(object.get_number(c.path), c.number);
  }
}

// get_object copies a part of the document into a new object with its own engine.
TEST(JsonObjectTest, TakesPartsOutAsIndependentObjects) {
  const JsonObject source = parsed(R"({"data":{"a":"x","list":[1,{"b":2}]}})");
  JsonObject part = source.get_object("data");
  EXPECT_EQ(part.to_json(), source.get_json("data"));
  // The part has its own engine, so the change below cannot reach the source.
  EXPECT_NE(part.get_engine(), source.get_engine());
  part.set_value("a", "changed");
  EXPECT_EQ(source.get_text("data.a"), "x");

  const JsonObject item = source.array_get_object(1, "data.list");
  EXPECT_EQ(item.to_json(), R"({"b":2})");

  // A missing path gives an object with no document, whose reads are empty.
  const JsonObject missing = source.get_object("no.such");
  EXPECT_FALSE(missing.exists());
  EXPECT_EQ(missing.to_json(), "");
  EXPECT_EQ(missing.get_text("a"), "");
}

// get_engine returns a shared_ptr, so the engine and its document outlive the object.
TEST(JsonObjectTest, HandsOutTheEngineBeyondTheObjectsLife) {
  std::shared_ptr<ScriptEngine> engine;
  {
    const JsonObject object = parsed(R"({"a":"kept"})");
    // The object goes out of scope here while the engine stays held.
    engine = object.get_engine();
  }
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->eval_text("da.a"), "kept");
  // An object built on an existing engine reads the document already held in its "da".
  const JsonObject over(engine);
  EXPECT_EQ(over.get_text("a"), "kept");
}

// With no engine every call gives its empty result: false, "", 0, -1 or an empty list.
TEST(JsonObjectTest, WithoutAnEngineGivesEmptyResults) {
  JsonObject object(nullptr);
  EXPECT_FALSE(object.parse(R"({"a":1})"));
  // parse leaves the object without an engine instead of creating one.
  EXPECT_FALSE(object.get_engine());  // parse does not make one
  EXPECT_EQ(object.get_text("a"), "");
  EXPECT_EQ(object.to_json(), "");
  EXPECT_FALSE(object.exists());
  EXPECT_EQ(object.type_of("a"), -1);
  EXPECT_EQ(object.count("a"), 0);
  EXPECT_EQ(object.get_number("a"), 0);
  EXPECT_FALSE(object.set_value("a", "x"));
  TextArray texts{"stale"};
  EXPECT_EQ(object.member_names(texts), 0);
  EXPECT_TRUE(texts.empty());
  texts = {"stale"};
  EXPECT_EQ(object.node_values(texts), 0);
  EXPECT_TRUE(texts.empty());
  EXPECT_FALSE(object.copy().get_engine());
  EXPECT_FALSE(object.get_object().exists());
}

// An object created and used inside a thread other than the test's works the same on std::thread
// and on QThread.
TEST(JsonObjectTest, WorksWhereverItIsMade) {
  using Runner = void (*)(const std::function<void()>&);
  struct Case {
    const char* name;
    Runner run;
  };
  static const Case kCases[] = {
      {"std::thread", [](const std::function<void()>& body) { std::thread(body).join(); }},
      {"QThread",
       [](const std::function<void()>& body) {
         // QThread::create wraps the callable; the unique_ptr deletes the thread once it has been
         // waited for.
         std::unique_ptr<QThread> thread(QThread::create(body));
         thread->start();
         thread->wait();
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Text text;
    // text is captured by reference and read only after the runner has joined or waited.
    c.run([&text] {
      JsonObject object;
      object.parse(utf8_to_gbk(R"({"data":{"audio_name":"歌"}})"));
      text = object.get_text("data.audio_name");
    });
    EXPECT_EQ(text, utf8_to_gbk("歌"));
  }
}

// Four threads each build and read their own object at once, and each must see only its own
// document.
TEST(JsonObjectTest, ObjectsOnDifferentThreadsShareNothing) {
  // The vector is sized before the threads start, so each thread writes only its own slot.
  std::vector<Text> results(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] {
      JsonObject object;
      // Each thread's document holds its own index as the value of "n".
      object.parse("{\"n\":" + to_text(static_cast<long long>(i)) + "}");
      // Repeated reads keep the threads' engines busy at the same time.
      for (int round = 0; round < 20; ++round) object.get_text("n");
      results[i] = object.get_text("n");
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < results.size(); ++i)
    EXPECT_EQ(results[i], to_text(static_cast<long long>(i)));
}

}  // namespace
}  // namespace melodrin
