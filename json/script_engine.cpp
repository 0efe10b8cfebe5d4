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
  if (!m_startup_code.empty()) run(*m_engine, to_qstring(m_startup_code));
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
  QJSEngine* const instance = engine();
  if (!instance) return std::nullopt;
  // Own data properties only: a getter is never run, and anything else (an
  // inherited member, a primitive on the way) is left to a compiled read.
  if (m_walker.isUndefined()) {
    m_walker = instance->evaluate(QStringLiteral(
        "(function (describe) { return function (root, steps) {"
        "  var value = root;"
        "  for (var i = 0; i < steps.length; ++i) {"
        "    if (value === null || typeof value !== 'object') return undefined;"
        "    var found = describe(value, steps[i]);"
        "    if (found === undefined || !('value' in found)) return undefined;"
        "    value = found.value;"
        "  }"
        "  return value; }; })(Object.getOwnPropertyDescriptor)"));
    if (!m_walker.isCallable()) return std::nullopt;
  }
  QJSValue path = instance->newArray(static_cast<uint>(steps.size()));
  for (quint32 i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    path.setProperty(i, std::holds_alternative<QString>(step) ? QJSValue(std::get<QString>(step))
                                                              : QJSValue(std::get<quint32>(step)));
  }
  // Bounded like any call: a proxy made by script could still run code.
  std::optional<Watchdog::Watch> watch;
  try {
    watch.emplace(*instance);
  } catch (...) {
    return std::nullopt;
  }
  const QJSValue value = m_walker.call({instance->globalObject(), path});
  const bool interrupted = watch->finish();
  if (interrupted || value.isError() || value.isNull() || value.isUndefined()) return std::nullopt;
  return value;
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
