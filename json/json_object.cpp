#include "json/json_object.h"

#include <charconv>
#include <cmath>
#include <utility>

#include <QByteArray>
#include <QFile>
#include <QString>

#include "json/json_shape.h"
#include "text/codepage.h"

namespace melodrin {

namespace {

constexpr char kVarName[] = "da";

// Stands in no ordinary value; its characters are GBK.
constexpr char kValueSeparator[] =
    "[2020\xC4\xEA" "7\xD4\xC2" "20\xC8\xD5" "20\xCA\xB1" "0\xB7\xD6" "0\xC3\xEB]";

// Every read of a value as text turns the backslash placeholder back.
constexpr char kUnplaceholder[] = ".replace(str_reg, '\\\\')";

const Text& engine_script() {
  // Never destroyed: a worker that is never joined may still be making an
  // engine while the process exits.
  static const Text* const script = [] {
    QFile file(QStringLiteral(":/melodrin/json/engine_script.js"));
    if (!file.open(QIODevice::ReadOnly)) return new Text();
    const QByteArray bytes = file.readAll();  // plain ASCII, so GBK as it is
    return new Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }();
  return *script;
}

// The body of a single-quoted script literal that gives back value. Escaped
// per character as the engine reads the text: byte-wise, a byte that GBK
// cannot pair (0x80, 0xFF, a lone lead byte) would shield the quote or line
// break after it, and the value would run as script.
Text quoted_body(const Text& value) {
  QString string = to_qstring(value);
  // Backslash first, so the escapes added after it stay single.
  string.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
      .replace(QLatin1Char('\''), QLatin1String("\\'"))
      .replace(QLatin1Char('"'), QLatin1String("\\\""))
      .replace(QLatin1Char('\r'), QLatin1String("\\r"))
      .replace(QLatin1Char('\n'), QLatin1String("\\n"));
  return from_qstring(string);
}

Text index_text(long index) { return to_text(index); }

Text number_text(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number < 0 ? "-Infinity" : "Infinity";
  // As "%.13g" writes it, but never with the process locale's decimal comma.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 13);
  return Text(buffer, result.ptr);
}

Text quoted_plain(const Text& value) { return "'" + value + "'"; }

// The fragment that gives the value at target as JSON text.
Text stringified(const Text& target) { return "JSON.stringify(" + target + ")" + kUnplaceholder; }

// "name", "name.name", "name[3].name": the steps of a plain member path;
// nullopt for anything else, "" included.
std::optional<std::vector<ScriptEngine::Step>> member_steps(const Text& path) {
  std::vector<ScriptEngine::Step> steps;
  std::size_t at = 0;
  auto name_char = [](char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || (!first && c >= '0' && c <= '9');
  };
  while (at < path.size()) {
    if (path[at] == '[') {
      const std::size_t close = path.find(']', at);
      if (close == Text::npos || close == at + 1 || close - at > 10) return std::nullopt;
      quint32 index = 0;
      for (std::size_t i = at + 1; i < close; ++i) {
        if (path[i] < '0' || path[i] > '9') return std::nullopt;
        index = index * 10 + static_cast<quint32>(path[i] - '0');
      }
      steps.emplace_back(index);
      at = close + 1;
      continue;
    }
    if (!steps.empty()) {
      if (path[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t from = at;
    while (at < path.size() && name_char(path[at], at == from)) ++at;
    if (at == from) return std::nullopt;
    steps.emplace_back(QString::fromLatin1(path.data() + from, static_cast<qsizetype>(at - from)));
  }
  if (steps.empty()) return std::nullopt;
  return steps;
}

}  // namespace

JsonObject::JsonObject() : m_var_name(kVarName) { initialize(); }

JsonObject::JsonObject(std::shared_ptr<ScriptEngine> engine)
    : m_var_name(kVarName), m_engine(std::move(engine)) {}

JsonObject JsonObject::copy() const { return *this; }

void JsonObject::initialize() { m_engine = ScriptEngine::create(startup_code()); }

Text JsonObject::startup_code() const {
  // One startup text: the engine script, then the document and the backslash
  // placeholder.
  const auto code = [](const Text& var_name) {
    return engine_script() + "\nvar " + var_name +
           " = {}, str_Code = String.fromCharCode(9216), "
           "str_reg = new RegExp(str_Code, 'g')";
  };
  static const Text usual = code(kVarName);
  return m_var_name == kVarName ? usual : code(m_var_name);
}

bool JsonObject::parse(const Text& text, bool as_literal) {
  if (m_engine) {
    m_engine.reset();
    initialize();
  }
  if (!m_engine) return false;
  m_engine->eval_ignore("var " + m_var_name + " = null");
  if (as_literal)
    m_engine->add_code("var " + m_var_name + " = " + text);
  else
    m_engine->add_code("var " + m_var_name + " = eval(" + text + ")");
  return m_engine->eval_bool(m_var_name + " != null");
}

bool JsonObject::parse_json(const QString& json) {
  if (!m_engine) return false;
  m_engine.reset();
  // Past the bounds the engine's own parser could bring the process down:
  // such a text reads as one that did not parse, and no engine is started.
  if (!json_shape_fits(json)) {
    m_engine = ScriptEngine::create(startup_code() + "; " + m_var_name + " = null");
    return false;
  }
  initialize();
  return m_engine && m_engine->parse_json(m_var_name, json);
}

bool JsonObject::clear() { return eval_bool(m_var_name + " = {}"); }

Text JsonObject::to_json() const {
  return eval_text(stringified(m_var_name));
}

bool JsonObject::set_value(const Text& path, const Text& value, bool is_json) {
  Text target = path;
  const bool found = resolve_path(target);
  if (is_json) {
    const Text source = value.empty() ? Text("{}") : value;
    const Text tag = eval_text("Object.prototype.toString.call(" + target + ")");
    if (found && tag == "[object Object]")
      return eval_bool(target + " = get__extend(" + target + ", " + source + ")");
    return eval_bool(target + " = eval(" + value + ")");
  }
  return eval_bool(target + " = '" + quoted_body(value) + "'.replace(/\\\\/g, str_Code)");
}

bool JsonObject::set_json(const Text& path, const Text& json) {
  return eval_bool(resolved(path) + " = eval(" + json + ")");
}

bool JsonObject::resolve_path(Text& path) const {
  if (starts_with(path, m_var_name) && eval_bool(path + " != null")) return true;
  path = prefixed(path);
  return eval_bool(path + " != null");
}

bool JsonObject::exists(const Text& path) const {
  Text target = path;
  return resolve_path(target);
}

JsonType JsonObject::json_type(const Text& path) const {
  const Text target = resolved(path);
  // One call for both questions; a path that throws gives "" and so other.
  const Text tag = eval_text("(" + target + ") == null ? 'null' : Object.prototype.toString.call(" + target + ")");
  if (tag == "null") return JsonType::null;
  static const std::pair<const char*, JsonType> kTypes[] = {
      {"[object String]", JsonType::string}, {"[object Array]", JsonType::array},
      {"[object Object]", JsonType::object}, {"[object Number]", JsonType::number},
      {"[object Boolean]", JsonType::boolean},
  };
  for (const auto& [name, type] : kTypes) {
    if (tag == name) return type;
  }
  return JsonType::other;
}

int JsonObject::type_of(const Text& path) const { return static_cast<int>(json_type(path)); }

Text JsonObject::get_text(const Text& path, bool as_json) const {
  const Text target = resolved(path);
  if (as_json) return eval_text(stringified(target));
  return eval_text(target + ".toString()" + kUnplaceholder);
}

QString JsonObject::get_string(const Text& path) const {
  // A plain member path is walked without compiling a script: reads of a
  // parsed reply cost next to nothing. Anything else, nothing found, or an
  // object or array whose text has script behind it, is read as get_text
  // reads it.
  if (const std::optional<QJSValue> value = get_values({path}).front(); value && !value->isObject())
    return value->toString().replace(QChar(9216), QLatin1Char('\\'));
  return eval_string(resolved(path) + ".toString()" + kUnplaceholder);
}

std::vector<std::optional<QJSValue>> JsonObject::get_values(const std::vector<Text>& paths) const {
  std::vector<std::optional<QJSValue>> values(paths.size());
  if (!m_engine) return values;
  // Each path as resolve_path resolves it: a path that starts with var_name
  // is tried as it is first, then under var_name. All walks go in one call.
  std::vector<std::vector<ScriptEngine::Step>> walks;
  std::vector<std::pair<int, int>> walk_of(paths.size(), {-1, -1});
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!member_steps(paths[i])) continue;  // not a plain member path: nothing to walk
    if (starts_with(paths[i], m_var_name)) {
      walk_of[i].first = static_cast<int>(walks.size());
      walks.push_back(*member_steps(paths[i]));
    }
    if (auto steps = member_steps(prefixed(paths[i]))) {
      walk_of[i].second = static_cast<int>(walks.size());
      walks.push_back(std::move(*steps));
    }
  }
  if (walks.empty()) return values;
  std::vector<std::optional<QJSValue>> found = m_engine->members(walks);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto [own, under] = walk_of[i];
    if (own >= 0 && found[own]) values[i] = found[own];
    else if (under >= 0) values[i] = found[under];
  }
  return values;
}

long JsonObject::member_names(TextArray& names, const Text& path) const {
  names = split(eval_text("get__name_All(" + resolved(path) + ")"), "\r\n");
  return static_cast<long>(names.size());
}

long JsonObject::count(const Text& path) const {
  const double length = eval_number("get__count(" + resolved(path) + ")");
  return std::isfinite(length) ? static_cast<long>(length) : 0;
}

JsonObject JsonObject::get_object(const Text& path) const {
  JsonObject object;
  object.parse(eval_text(stringified(resolved(path))));
  return object;
}

bool JsonObject::array_add(const Text& value, const Text& path, bool is_json, bool at_front) {
  const Text target = resolved(path);
  const Text item = is_json ? value : quoted_plain(value);
  return eval_bool("if (Object.prototype.toString.call(" + target +
                   ") != '[object Array]') { " + target + " = new Array() } " + target +
                   (at_front ? ".unshift(" : ".push(") + item + ")");
}

JsonObject JsonObject::array_get_object(long index, const Text& path) const {
  JsonObject object;
  object.parse(eval_text(stringified(resolved(path) + "[" + index_text(index) + "]")));
  return object;
}

Text JsonObject::array_get_text(long index, const Text& path, bool as_json) const {
  const Text member = resolved(path) + "[" + index_text(index) + "]";
  if (as_json) return eval_text(stringified(member));
  return eval_text(member + kUnplaceholder);
}

bool JsonObject::array_set(long index, const Text& path, const Text& value, bool is_json) {
  const Text item = is_json ? value : quoted_plain(value);
  return eval_bool(resolved(path) + "[" + index_text(index) + "] = " + item);
}

bool JsonObject::array_remove(long index, const Text& path) {
  return eval_bool(resolved(path) + ".splice(" + index_text(index) + ", 1)");
}

bool JsonObject::remove(const Text& path) { return eval_bool("delete " + resolved(path)); }

bool JsonObject::set_number(const Text& path, double number) {
  return eval_bool(resolved(path) + " = " + number_text(number));
}

double JsonObject::get_number(const Text& path) const { return eval_number(resolved(path)); }

Text JsonObject::get_json(const Text& path) const {
  return eval_text(stringified(resolved(path)));
}

std::shared_ptr<ScriptEngine> JsonObject::get_engine() const { return m_engine; }

long JsonObject::node_values(TextArray& values, const Text& path, bool recursive) const {
  const Text target = resolved(path);
  eval_ignore("var str_all = new Array()");
  eval_ignore("get__nodeValue(" + target + ", " + (recursive ? "true" : "false") + ")");
  values = split(eval_text(Text("str_all.join('") + kValueSeparator + "')"), kValueSeparator);
  return static_cast<long>(values.size());
}

Text JsonObject::resolved(const Text& path) const {
  // As resolve_path, without its last check: whether the path names a value
  // does not change the path.
  if (starts_with(path, m_var_name) && eval_bool(path + " != null")) return path;
  return prefixed(path);
}

Text JsonObject::prefixed(const Text& path) const {
  if (path.empty()) return m_var_name;
  if (path.front() == '[') return m_var_name + path;
  return m_var_name + "." + path;
}

bool JsonObject::eval_bool(const Text& fragment) const {
  return m_engine && m_engine->eval_bool(fragment);
}

Text JsonObject::eval_text(const Text& fragment) const {
  return m_engine ? m_engine->eval_text(fragment) : Text();
}

QString JsonObject::eval_string(const Text& fragment) const {
  return m_engine ? m_engine->eval_string(fragment) : QString();
}

double JsonObject::eval_number(const Text& fragment) const {
  return m_engine ? m_engine->eval_number(fragment) : 0;
}

void JsonObject::eval_ignore(const Text& fragment) const {
  if (m_engine) m_engine->eval_ignore(fragment);
}

}  // namespace melodrin
