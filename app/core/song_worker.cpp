#include "app/core/song_worker.h"

#include <cmath>

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

#include "json/json_object.h"
#include "json/json_shape.h"
#include "text/codepage.h"
#include "text/search.h"
#include "winhttp/curl_easy.h"
#include "winhttp/response_text.h"

namespace melodrin {
namespace {

// Header values and parameters may be padded with spaces and tabs.
Text without_padding(const Text& text) {
  const std::size_t from = text.find_first_not_of(" \t");
  if (from == Text::npos) return {};
  return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

// The charset parameter of the first Content-Type line that has one; a
// parameter that merely ends in "charset" is another one.
bool declares_utf8(const Text& header_block) {
  for (const Text& line : split(header_block, "\r\n")) {
    if (compare(left(line, 13), "content-type:", false) != 0) continue;
    const TextArray parts = split(to_lower(mid(line, 14, length(line))), ";");
    for (std::size_t i = 1; i < parts.size(); ++i) {  // the first is the media type
      const Text parameter = without_padding(parts[i]);
      if (!starts_with(parameter, "charset=")) continue;
      Text charset = without_padding(parameter.substr(8));
      if (!charset.empty() && charset.front() == '"') charset = charset.substr(1, charset.find('"', 1) - 1);
      return charset == "utf-8" || charset == "utf8";
    }
  }
  return false;
}

bool starts_with_bom(const Bytes& body) {
  return body.size() >= 3 && body[0] == '\xEF' && body[1] == '\xBB' && body[2] == '\xBF';
}

// What follows leading white space, if anything.
char first_visible(const Text& text) {
  const std::size_t at = text.find_first_not_of(" \t\r\n");
  return at == Text::npos ? '\0' : text[at];
}

// Whether GBK holds the character and gives the same one back.
bool gbk_keeps(char32_t code) {
  thread_local QHash<char32_t, bool> known;
  const auto found = known.constFind(code);
  if (found != known.constEnd()) return *found;
  const QString one = QString::fromUcs4(&code, 1);
  const bool keeps = to_qstring(from_qstring(one)) == one;
  if (known.size() < 65536) known.insert(code, keeps);
  return keeps;
}

// Well-formed UTF-8 as GBK, each character GBK lacks as \uXXXX (a pair of
// them beyond the first plane). A mark stays apart from its base character:
// GBK would compose the two into another one.
std::optional<Text> utf8_to_escaped_gbk(const Text& utf8) {
  const std::optional<QString> decoded = strict_utf8(utf8);
  if (!decoded) return std::nullopt;
  const QString& string = *decoded;
  QString kept;
  kept.reserve(string.size());
  for (qsizetype at = 0; at < string.size();) {
    const QChar unit = string.at(at);
    const qsizetype units =
        unit.isHighSurrogate() && at + 1 < string.size() && string.at(at + 1).isLowSurrogate() ? 2 : 1;
    const char32_t code = units == 2 ? QChar::surrogateToUcs4(unit, string.at(at + 1)) : unit.unicode();
    if (code < 0x80 || gbk_keeps(code)) {
      kept.append(QStringView(string).mid(at, units));
    } else {
      for (qsizetype i = 0; i < units; ++i)
        kept += QStringLiteral("\\u%1").arg(string.at(at + i).unicode(), 4, 16, QChar(u'0'));
    }
    at += units;
  }
  return from_qstring(kept);
}

// The document read by a real JSON parser, which also bounds its nesting;
// nullopt for anything that is not JSON.
std::optional<QJsonDocument> json_document(const QString& text) {
  QJsonParseError error;
  QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) return std::nullopt;
  return document;
}

// The lyrics come from the document as it came: the cuts that clean the
// names up would change them. Most replies need none of those cuts, and
// then the document read already is that one.
QString exact_lyrics(const Text& reply, bool plain, const Text& document, const QJsonDocument& read) {
  Text exact = reply;
  if (!plain) {
    const std::size_t open = reply.find('(');
    const std::size_t close = reply.rfind(')');
    if (open == Text::npos || close == Text::npos || close < open) return {};
    exact = reply.substr(open + 1, close - open - 1);
  }
  std::optional<QJsonDocument> exact_read;
  if (exact != document) exact_read = json_document(to_qstring(exact));
  const QJsonDocument& json = exact == document ? read : exact_read.value_or(QJsonDocument());
  if (!json.isObject()) return {};
  return json.object().value(QStringLiteral("data")).toObject().value(QStringLiteral("lyrics")).toString();
}

}  // namespace

Text reply_text(const SongResponse& response) {
  // A byte order mark says UTF-8 as plainly as a header does.
  if (response.body.empty() || (!starts_with_bom(response.body) && !declares_utf8(response.header_block)))
    return response.text;
  // The engine's text ends at the first zero byte too.
  const Text raw = text_from_bytes(response.body);
  if (find_folded(left(raw, kCharsetSearchBytes), "<meta", 1, true) != -1) return response.text;
  // A server that says UTF-8 and sends GBK is read the engine's way.
  return utf8_to_escaped_gbk(raw).value_or(response.text);
}

Text referer_address(const QUrl& page) {
  const QUrl bare = page.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo);
  return bare.isValid() && !bare.isEmpty() ? from_qstring(bare.toString(QUrl::FullyEncoded)) : Text();
}

std::optional<SongRequest> page_song_request(const Endpoints& hosts, const Text& address,
                                             const std::function<Text()>& cookies, const QUrl& page) {
  SongRequest request;
  request.url = address;
  if (find_folded(address, hosts.api_prefix()) != -1) return request;
  if (find_folded(address, hosts.songinfo_prefix()) == -1 &&
      (hosts.api_retry_host.empty() || find_folded(address, hosts.songinfo_retry_prefix()) == -1))
    return std::nullopt;
  request.cookies = cookies();
  if (const Text referer = referer_address(page); !referer.empty()) request.headers = "Referer: " + referer;
  return request;
}

SongReply read_song_reply(const Text& reply) {
  JsonObject json;
  SongReply result;
  Text document;
  const bool plain = first_visible(reply) == '{';
  if (plain) {
    // Plain JSON is the document itself: a JSONP reply starts with its
    // callback, and a "({" in the lyrics must not cut it.
    document = reply;
  } else {
    const TextArray pieces = split(reply, "({");
    if (pieces.size() < 2) return result;  // nothing to show
    // Everything after a second "({" is dropped, as the reply's shape says.
    document = insert_widened(pieces[1], "{", 0);
  }
  document = replace_pairs(document, {{");", ""}});
  // What is not JSON is never run: it reads as a document that did not
  // parse, and JSON goes to the engine's JSON parser, not its compiler.
  const QString json_text = to_qstring(document);
  // A document past the bounds would reach the engine's parser, which can
  // bring the process down: it reads as no JSON, without an engine.
  const std::optional<QJsonDocument> read =
      json_shape_fits(json_text) ? json_document(json_text) : std::optional<QJsonDocument>();
  const bool parsed = read && json.parse_json(json_text);

  // Every field in one walk. The document came from the JSON parser: each
  // member is an own data member, and no plain object or array inherits one
  // of these names, so a member the walk misses reads as "".
  enum Field { status, data, album_name, author_name, audio_name, play_url, is_free_part, song_name, cover_url };
  static const std::vector<Text> kPaths = {
      "status",          "data",          "data.album_name",   "data.author_name",
      "data.audio_name", "data.play_url", "data.is_free_part", "data.song_name",
      "data.img",
  };
  const std::vector<std::optional<QJSValue>> values =
      parsed ? json.get_values(kPaths) : std::vector<std::optional<QJSValue>>(kPaths.size());
  const auto text = [&](Field field) {
    const std::optional<QJSValue>& value = values[field];
    if (!value) return QString();
    if (value->isObject()) return json.get_string(kPaths[field]);  // an object's text is the engine's to say
    return value->toString().replace(QChar(9216), QLatin1Char('\\'));
  };

  // A refusal has no song in it; its empty members must not empty the boxes.
  const bool data_is_object =
      values[data] && values[data]->isObject() && !values[data]->isArray() && !values[data]->isCallable();
  if (parsed && (text(status) == QStringLiteral("0") || !data_is_object)) {
    result.kind = SongReply::Kind::refused;
    if (json.json_type("err_code") != JsonType::null) result.err_code = json.get_text("err_code");
    return result;
  }

  result.kind = SongReply::Kind::fields;
  if (!parsed) return result;  // every box is emptied; no engine is needed for that
  result.fields.album_name = text(album_name);
  result.fields.author_name = text(author_name);
  result.fields.audio_name = text(audio_name);
  result.fields.play_url = text(play_url);
  result.song_name = text(song_name);
  result.cover_url = text(cover_url);

  // 1 or "1"; a whole song says 0 or nothing.
  result.preview = text(is_free_part) == QStringLiteral("1");
  if (result.preview) {
    const double clip_ms =
        json.get_number("data.trans_param.hash_offset.end_ms") - json.get_number("data.trans_param.hash_offset.start_ms");
    if (std::isfinite(clip_ms) && clip_ms >= 1000 && clip_ms < 24 * 3600 * 1000.0)
      result.preview_seconds = static_cast<int>(std::lround(clip_ms / 1000));
  }
  result.lyrics = exact_lyrics(reply, plain, document, *read);
  return result;
}

void warm_up_song_worker() noexcept {
  try {
    library_speaks_http();
    warm_up_tls();
    JsonObject json;
    json.parse_json(QStringLiteral("{\"data\":{}}"));
    json.get_string("data.album_name");
  } catch (...) {
  }
}

SongReply run_song_worker(const SongFetch& fetch, const SongRequest& request) noexcept {
  try {
    return read_song_reply(fetch ? reply_text(fetch(request)) : Text());
  } catch (...) {
    return {};  // no memory for the reply, or no thread for its engine
  }
}

}  // namespace melodrin
