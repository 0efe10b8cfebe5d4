#include "json/script_engine.h"

#include <new>
#include <utility>

#include <QCoreApplication>
#include <QJSEngine>
#include <QStringList>

#include "json/watchdog.h"
#include "text/codepage.h"

namespace melodrin {

namespace {

std::optional<double> number_from_string(const QString& string) {
  const QString trimmed = string.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  bool ok = false;
  const double value = trimmed.toDouble(&ok);  // C locale, whatever the process locale
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

std::shared_ptr<ScriptEngine> ScriptEngine::create(Text startup_code) {
  if (!QCoreApplication::instance()) return nullptr;
  try {
    return std::shared_ptr<ScriptEngine>(new ScriptEngine(std::move(startup_code)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ScriptEngine::ScriptEngine(Text startup_code) : m_startup_code(std::move(startup_code)) {}

ScriptEngine::~ScriptEngine() = default;

QJSEngine* ScriptEngine::engine() {
  if (m_engine || m_failed) return m_engine.get();
  // QJSEngine aborts the process without the application object, which may
  // be gone by the time a worker first uses an engine it made earlier.
  if (!QCoreApplication::instance()) {
    m_failed = true;
    return nullptr;
  }
  try {
    m_engine = std::make_unique<QJSEngine>();
  } catch (const std::bad_alloc&) {
    m_failed = true;
    return nullptr;
  }
  if (!m_startup_code.empty()) {
    // Every engine of a thread mostly starts with the same text: converted once.
    thread_local Text converted_text;
    thread_local QString converted;
    if (m_startup_code != converted_text) {
      converted = to_qstring(m_startup_code);
      converted_text = m_startup_code;
    }
    run(*m_engine, converted);
  }
  m_startup_code = Text();
  return m_engine.get();
}

std::optional<QJSValue> ScriptEngine::run(QJSEngine& engine, const QString& source) {
  QStringList trace;  // filled exactly when something was thrown
  // No call runs unwatched: without memory or a thread for the watch, none runs.
  std::optional<Watchdog::Watch> watch;
  try {
    watch.emplace(engine);
  } catch (...) {
    return std::nullopt;
  }
  QJSValue value = engine.evaluate(source, QString(), 1, &trace);
  const bool interrupted = watch->finish();
  if (interrupted || !trace.isEmpty()) return std::nullopt;
  return value;
}

std::optional<QJSValue> ScriptEngine::run(const Text& source) {
  QJSEngine* const instance = engine();
  if (!instance) return std::nullopt;
  return run(*instance, to_qstring(source));
}

bool ScriptEngine::add_code(const Text& code) { return run(code).has_value(); }

std::optional<QJSValue> ScriptEngine::member(const std::vector<Step>& steps) {
  auto values = members({steps});
  return values.empty() ? std::nullopt : std::move(values.front());
}

std::vector<std::optional<QJSValue>> ScriptEngine::members(const std::vector<std::vector<Step>>& paths) {
  std::vector<std::optional<QJSValue>> values(paths.size());
  QJSEngine* const instance = engine();
  if (!instance) return values;
  // Walked from here rather than by a compiled walker: an engine is made per
  // reply, and compiling costs more than the reads. Own data properties
  // only: a getter is never run, and anything else (an inherited member, a
  // primitive on the way) is left to a compiled read.
  if (m_describe.isUndefined())
    m_describe = global().property(QStringLiteral("Object")).property(QStringLiteral("getOwnPropertyDescriptor"));
  if (!m_describe.isCallable()) return values;
  // Bounded like any call: a proxy made by script could still run code.
  std::optional<Watchdog::Watch> watch;
  try {
    watch.emplace(*instance);
  } catch (...) {
    return values;
  }
  const QString value_name = QStringLiteral("value");
  // Paths that start alike ("data.a", "data.b") share the walk so far:
  // reached[k] is where the first k steps of walked led.
  std::vector<Step> walked;
  std::vector<QJSValue> reached{global()};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::vector<Step>& path = paths[i];
    std::size_t same = 0;
    while (same < path.size() && same < walked.size() && path[same] == walked[same]) ++same;
    walked = path;
    if (same >= reached.size()) continue;  // a step that led nowhere before leads nowhere now
    reached.resize(same + 1);
    for (std::size_t k = same; k < path.size(); ++k) {
      const QJSValue& value = reached.back();
      if (!value.isObject() || value.isCallable()) break;
      const Step& step = path[k];
      const QJSValue key =
          std::holds_alternative<QString>(step) ? QJSValue(std::get<QString>(step)) : QJSValue(std::get<quint32>(step));
      // What a call throws comes back as its result: never a descriptor.
      const QJSValue descriptor = m_describe.call({value, key});
      if (descriptor.isError() || !descriptor.isObject() || !descriptor.hasProperty(value_name)) break;
      reached.push_back(descriptor.property(value_name));
    }
    if (reached.size() != path.size() + 1) continue;
    const QJSValue& value = reached.back();
    if (!value.isNull() && !value.isUndefined() && !value.isError()) values[i] = value;
  }
  // Interrupted: nothing read is trusted.
  if (watch->finish()) return std::vector<std::optional<QJSValue>>(paths.size());
  return values;
}

bool ScriptEngine::parse_json(const Text& name, const QString& json) {
  QJSEngine* const instance = engine();
  if (!instance) return false;
  QJSValue global_object = global();
  const QJSValue parse = global_object.property(QStringLiteral("JSON")).property(QStringLiteral("parse"));
  QJSValue document(QJSValue::NullValue);
  if (parse.isCallable()) {
    std::optional<Watchdog::Watch> watch;
    try {
      watch.emplace(*instance);
    } catch (...) {
      return false;
    }
    // A text that is no JSON comes back as the error thrown for it; JSON
    // itself never reads as an error object.
    QJSValue read = parse.call({QJSValue(json)});
    if (!watch->finish() && !read.isError()) document = std::move(read);
  }
  global_object.setProperty(to_qstring(name), document);
  return !document.isNull() && !document.isUndefined();
}

const QJSValue& ScriptEngine::global() {
  // Each globalObject() call makes a new handle: one serves every read.
  if (m_global.isUndefined()) m_global = m_engine->globalObject();
  return m_global;
}

bool ScriptEngine::set_global_string(const Text& name, const QString& value) {
  QJSEngine* const instance = engine();
  if (!instance) return false;
  instance->globalObject().setProperty(to_qstring(name), QJSValue(value));
  return true;
}

std::optional<QJSValue> ScriptEngine::eval(const Text& expression) { return run(expression); }

bool ScriptEngine::eval_bool(const Text& expression) {
  const auto value = eval(expression);
  if (!value) return false;
  if (value->isBool()) return value->toBool();
  if (value->isNumber()) return value->toNumber() != 0.0;
  if (value->isString()) {
    const QString string = value->toString().trimmed();
    if (string.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (string.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    const auto number = number_from_string(string);
    return number && *number != 0.0;
  }
  if (value->isNull() || value->isUndefined()) return false;
  return value->isObject();
}

Text ScriptEngine::eval_text(const Text& expression) {
  const auto value = eval(expression);
  if (!value || value->isNull() || value->isUndefined()) return {};
  return from_qstring(value->toString());
}

QString ScriptEngine::eval_string(const Text& expression) {
  const auto value = eval(expression);
  if (!value || value->isNull() || value->isUndefined()) return {};
  return value->toString();
}

double ScriptEngine::eval_number(const Text& expression) {
  const auto value = eval(expression);
  if (!value) return 0;
  if (value->isNumber()) return value->toNumber();
  if (value->isBool()) return value->toBool() ? 1 : 0;
  if (value->isString()) return number_from_string(value->toString()).value_or(0);
  return 0;
}

void ScriptEngine::eval_ignore(const Text& expression) { run(expression); }

}  // namespace melodrin
