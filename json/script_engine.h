// A JavaScript engine instance with one persistent global scope. Texts cross
// it as GBK; every call is bounded by the watchdog and a failing call gives
// false, the empty text or 0.
#pragma once

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QJSValue>

#include "text/text.h"

class QJSEngine;
class QString;

namespace melodrin {

// An instance belongs to the thread that creates it: its calls, and the
// values they give, stay on that thread. Instances on different threads
// share nothing.
class ScriptEngine {
 public:
  // A new, independent instance with no host objects; nullptr when none can
  // be made (the engine needs the process's QCoreApplication). The instance
  // belongs to the calling thread. Making an engine is costly, so it is made
  // on first use, and startup_code runs then as global code before anything
  // else; if the application object is gone by then, every call fails.
  static std::shared_ptr<ScriptEngine> create(Text startup_code = {});

  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // Runs code as global code: its var declarations create or replace
  // globals. False when it does not compile, throws or is interrupted.
  bool add_code(const Text& code);

  // Makes a global variable that holds the string; no script is compiled
  // from it. False when there is no engine.
  bool set_global_string(const Text& name, const QString& value);

  // The value reached from the global object through own data members
  // (names and array indexes), with no script compiled for the path;
  // nullopt when a step meets no such member, the value is null or
  // undefined, or there is no engine. Getters are never run.
  using Step = std::variant<QString, quint32>;
  std::optional<QJSValue> member(const std::vector<Step>& steps);
  // member() for each path, all in one bounded call.
  std::vector<std::optional<QJSValue>> members(const std::vector<std::vector<Step>>& paths);

  // Sets the global name to what the engine's JSON parser reads from json,
  // or to null when it reads nothing; the text is never compiled. True when
  // the global is not null afterwards.
  bool parse_json(const Text& name, const QString& json);

  // Evaluates an expression in the same global scope; nullopt on failure.
  std::optional<QJSValue> eval(const Text& expression);

  // Booleans as they are, numbers true unless 0, strings "true"/"false" or
  // numeric, objects true; anything else false.
  bool eval_bool(const Text& expression);
  // Strings and numbers in the engine's string form; null and undefined "".
  Text eval_text(const Text& expression);
  // As eval_text, with the engine's string as it is: no GBK step.
  QString eval_string(const Text& expression);
  // Numbers as they are, booleans 1/0, numeric strings; anything else 0.
  double eval_number(const Text& expression);
  void eval_ignore(const Text& expression);

 private:
  explicit ScriptEngine(Text startup_code);
  QJSEngine* engine();
  std::optional<QJSValue> run(QJSEngine& engine, const QString& source);
  std::optional<QJSValue> run(const Text& source);
  // The engine's global object; only once engine() gave an engine.
  const QJSValue& global();

  Text m_startup_code;
  std::unique_ptr<QJSEngine> m_engine;
  QJSValue m_global;
  // Object.getOwnPropertyDescriptor, looked up on the first member() call.
  QJSValue m_describe;
  bool m_failed = false;
};

}  // namespace melodrin
