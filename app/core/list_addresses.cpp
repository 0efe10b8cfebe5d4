/*
 * Recognises the service's song and list page addresses and finds them in pasted text.
 * classify_address is the one judge: it checks scheme and host against Endpoints and gives each
 * address a kind and a key that makes other spellings of one item compare equal. take_addresses
 * scans each line for the nearest scheme or bare host, cuts the address and trims it, then asks
 * classify_address. song_links applies the same judge to a page's links.
 */
#include "app/core/list_addresses.h"

#include <set>

#include <QUrl>
#include <QUrlQuery>

#include "text/codepage.h"

namespace melodrin {
namespace {

// Longer than any address of the service: the rest of such a run is no address.
constexpr qsizetype kLongestAddress = 4096;

bool ends_address(QChar c) {
  const char16_t u = c.unicode();
  // Anything at or below space, DEL and every non-ASCII character end an address, as do the
  // quoting and bracket characters below.
  if (u <= 0x20 || u >= 0x7f) return true;
  switch (u) {
    case '"':
    case '\'':
    case '<':
    case '>':
    case '`':
    case '{':
    case '}':
    case '|':
    case '\\':
    case '^':
      return true;
    default:
      return false;
  }
}

bool trailing_punctuation(QChar c) {
  switch (c.unicode()) {
    case '.':
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    case ')':
    case ']':
      return true;
    default:
      return false;
  }
}

// "host" or "host:port", as Endpoints spells its hosts.
QString authority(const QUrl& url) {
  QString host = url.host().toLower();
  // An explicit port is kept even when it is the scheme's default, so "host:443" does not equal a
  // host given without one.
  if (url.port() != -1) host += QLatin1Char(':') + QString::number(url.port());
  return host;
}

bool same_host(const QUrl& url, const Text& host) {
  return !host.empty() && authority(url) == to_qstring(host).toLower();
}

// The first segment after prefix, up to "/", ".html", "?" or "#".
QString segment_after(const QString& path, const QString& prefix) {
  QString rest = path.mid(prefix.size());
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  if (slash >= 0) rest.truncate(slash);
  // "/mixsong/abc.html" and "/mixsong/abc/x" both give "abc"; callers have already checked that
  // path starts with prefix.
  if (rest.endsWith(QStringLiteral(".html"))) rest.chop(5);
  return rest;
}

}  // namespace

bool classify_address(const QString& address, const Endpoints& hosts, ListAddress& out) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")))
    return false;
  const QString path = url.path();
  // out is written before the checks below, so it may be changed even when false is returned.
  out.address = address;
  if (same_host(url, hosts.share_host)) {
    const QString id = QUrlQuery(url).queryItemValue(QStringLiteral("id"));
    if (path != QStringLiteral("/song.html") || id.isEmpty()) return false;
    out.kind = ListAddress::Kind::song;
    // Share links and the web host's "/share/" pages use the same "share/" key prefix.
    out.key = QStringLiteral("share/") + id;
    return true;
  }
  if (!same_host(url, hosts.web_host)) return false;
  // List prefixes are tried first: "/songlist/" also starts with "/song" and would otherwise be
  // taken as a song page.
  static const char* const kListPrefixes[] = {"/songlist/", "/album/", "/singer/", "/yy/rank/", "/yy/special/"};
  for (const char* prefix : kListPrefixes) {
    if (path.startsWith(QLatin1String(prefix))) {
      out.kind = ListAddress::Kind::list_page;
      out.key = QStringLiteral("list") + path + QLatin1Char('?') + url.query();
      return true;
    }
  }
  out.kind = ListAddress::Kind::song;
  if (path.startsWith(QStringLiteral("/mixsong/"))) {
    const QString id = segment_after(path, QStringLiteral("/mixsong/"));
    if (id.isEmpty()) return false;
    out.key = QStringLiteral("mixsong/") + id;
    return true;
  }
  if (path.startsWith(QStringLiteral("/share/"))) {
    const QString code = segment_after(path, QStringLiteral("/share/"));
    if (code.isEmpty()) return false;
    out.key = QStringLiteral("share/") + code;
    return true;
  }
  // The picker's song pages: "/song" and what follows, the hash included
  // (the older pages name their song there).
  if (path.startsWith(QStringLiteral("/song"))) {
    out.key = QStringLiteral("song") + path + QLatin1Char('?') + url.query() + QLatin1Char('#') + url.fragment();
    return true;
  }
  return false;
}

PastedAddresses take_addresses(const QString& text, const Endpoints& hosts, std::size_t max_addresses) {
  PastedAddresses taken;
  const QString starts[] = {QStringLiteral("https://"), QStringLiteral("http://"), to_qstring(hosts.web_host),
                            to_qstring(hosts.share_host)};
  qsizetype line_start = 0;
  bool full = false;
  while (line_start < text.size() && !full) {
    const qsizetype line_offset = line_start;
    qsizetype line_end = text.indexOf(QLatin1Char('\n'), line_start);
    if (line_end < 0) line_end = text.size();
    const QStringView line = QStringView(text).mid(line_start, line_end - line_start);
    line_start = line_end + 1;

    bool found = false;
    qsizetype at = 0;
    // The next hit of each start; each is searched again only once passed,
    // so a line of many addresses is read once.
    qsizetype hits[4] = {-2, -2, -2, -2};
    while (at < line.size()) {
      // The nearest start of an address.
      qsizetype begin = -1;
      bool with_scheme = false;
      for (int i = 0; i < 4; ++i) {
        if (starts[i].isEmpty()) continue;
        qsizetype& hit = hits[i];
        // -2 means not yet searched and -1 means no further hit in this line, so that start is
        // skipped from then on.
        if (hit == -1) continue;
        // A bare host preceded by a letter, digit or '.' is skipped too, since there it is part of
        // a longer name.
        if (hit < at) {
          qsizetype from = at;
          // A host right after "//" belongs to the scheme found there.
          while ((hit = line.indexOf(starts[i], from, Qt::CaseInsensitive)) >= 0 && i >= 2 && hit >= 1 &&
                 (line[hit - 1] == QLatin1Char('/') || line[hit - 1].isLetterOrNumber() ||
                  line[hit - 1] == QLatin1Char('.')))
            from = hit + 1;
        }
        if (hit >= 0 && (begin < 0 || hit < begin)) {
          begin = hit;
          with_scheme = i < 2;
        }
      }
      if (begin < 0) break;
      // The address runs until a character that ends one, or for at most kLongestAddress
      // characters.
      qsizetype end = begin;
      while (end < line.size() && end - begin < kLongestAddress && !ends_address(line[end])) ++end;
      qsizetype kept = end;
      while (kept > begin && trailing_punctuation(line[kept - 1])) --kept;
      at = end;
      QString address = line.mid(begin, kept - begin).toString();
      if (!with_scheme) address.prepend(QStringLiteral("https://"));
      ListAddress classified;
      if (kept > begin && classify_address(address, hosts, classified)) {
        // The cap is checked only when one more valid address turns up, so exactly max_addresses
        // can be taken with rest left empty.
        if (taken.addresses.size() >= max_addresses) {
          // One too many: this address and all after it stay as they were.
          taken.rest = text.mid(line_offset + begin);
          full = true;
          break;
        }
        taken.addresses.push_back(std::move(classified));
        found = true;
      }
    }
    // Only lines with no usable address are reported, cut to kLongestAddress characters; once
    // full, later lines are neither read nor reported.
    if (!found && !full) {
      const QString trimmed = line.trimmed().toString();
      if (!trimmed.isEmpty()) taken.unusable_lines.push_back(trimmed.left(kLongestAddress));
    }
  }
  return taken;
}

std::vector<ListAddress> song_links(const QStringList& links, const Endpoints& hosts) {
  std::vector<ListAddress> songs;
  std::set<QString> keys;
  for (const QString& link : links) {
    ListAddress classified;
    if (!classify_address(link, hosts, classified) || classified.kind != ListAddress::Kind::song) continue;
    // The first link of each key is kept; list pages and other hosts' links are dropped.
    if (keys.insert(classified.key).second) songs.push_back(std::move(classified));
  }
  return songs;
}

}  // namespace melodrin
