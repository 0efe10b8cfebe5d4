// A JSON document held in a script engine and addressed by member paths such
// as "data.play_url". Every operation hands a short fragment to the engine;
// failures give false, the empty text, 0 or an object without a document.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "json/script_engine.h"
#include "text/text.h"

class QString;

namespace melodrin {

// What type_of tells of the value at a path.
enum class JsonType {
  other = -1,  // also a path through a missing member
  null = 0,    // null, undefined or a missing member of an existing object
  boolean = 1,
  number = 2,
  object = 4,
  array = 5,
  string = 6,
};

// An object and its copies share one engine: they belong to the thread that
// made them and must stay on it, as must the objects get_object and
// array_get_object give. Objects made on different threads share nothing.
class JsonObject {
 public:
  // var_name "da" and a fresh engine (none when it cannot be made).
  JsonObject();
  // var_name "da" over an engine someone else holds (get_engine), or none.
  explicit JsonObject(std::shared_ptr<ScriptEngine> engine);

  // Copies share the engine, its globals and the document, as copy() does.
  JsonObject(const JsonObject&) = default;
  JsonObject& operator=(const JsonObject&) = default;
  JsonObject(JsonObject&&) noexcept = default;
  JsonObject& operator=(JsonObject&&) noexcept = default;
  ~JsonObject() = default;

  JsonObject copy() const;
  void initialize();
  // The text is script: read through eval, or assigned as it is. A new
  // engine each time; true when the document is not null afterwards.
  bool parse(const Text& text, bool as_literal = false);
  // The text must be JSON: it is read by the engine's JSON parser and never
  // run as script. A text past the bounds of json_shape.h reads as one that
  // did not parse. A new engine each time; true when the document is not
  // null afterwards.
  bool parse_json(const QString& json);
  bool clear();
  Text to_json() const;
  bool set_value(const Text& path = {}, const Text& value = {}, bool is_json = false);
  bool set_json(const Text& path = {}, const Text& json = {});
  // Makes path start with var_name; true when it names a value.
  bool resolve_path(Text& path) const;
  bool exists(const Text& path = {}) const;
  JsonType json_type(const Text& path = {}) const;
  // json_type as its number.
  int type_of(const Text& path = {}) const;
  Text get_text(const Text& path = {}, bool as_json = false) const;
  // As get_text, but the engine's string itself: characters GBK lacks stay.
  QString get_string(const Text& path = {}) const;
  // The values at plain member paths ("data.play_url", "[0].name"), found
  // as get_string finds them, all in one call: through own data members
  // only, no script compiled, no getter run. nullopt where that walk finds
  // nothing, a null or undefined, or the path is not a plain one.
  std::vector<std::optional<QJSValue>> get_values(const std::vector<Text>& paths) const;
  long member_names(TextArray& names, const Text& path = {}) const;
  long count(const Text& path = {}) const;
  JsonObject get_object(const Text& path = {}) const;
  bool array_add(const Text& value = {}, const Text& path = {}, bool is_json = false,
                 bool at_front = false);
  JsonObject array_get_object(long index = 0, const Text& path = {}) const;
  Text array_get_text(long index = 0, const Text& path = {}, bool as_json = false) const;
  bool array_set(long index = 0, const Text& path = {}, const Text& value = {},
                 bool is_json = false);
  bool array_remove(long index = 0, const Text& path = {});
  bool remove(const Text& path = {});
  bool set_number(const Text& path = {}, double number = 0);
  double get_number(const Text& path = {}) const;
  Text get_json(const Text& path = {}) const;
  std::shared_ptr<ScriptEngine> get_engine() const;
  long node_values(TextArray& values, const Text& path = {}, bool recursive = false) const;

  const Text& var_name() const { return m_var_name; }

 private:
  Text startup_code() const;
  Text resolved(const Text& path) const;
  // path under var_name: "a" -> "da.a", "[0]" -> "da[0]", "" -> "da".
  Text prefixed(const Text& path) const;
  bool eval_bool(const Text& fragment) const;
  Text eval_text(const Text& fragment) const;
  QString eval_string(const Text& fragment) const;
  double eval_number(const Text& fragment) const;
  void eval_ignore(const Text& fragment) const;

  Text m_var_name;
  std::shared_ptr<ScriptEngine> m_engine;
};

}  // namespace melodrin
