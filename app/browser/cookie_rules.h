// Rules on one cookie that both the engine's side and the program's side
// apply: the program reads a kept profile's cookies before the engine starts.
#pragma once

#include <QDateTime>
#include <QNetworkCookie>
#include <QString>

namespace melodrin {

// Whether cookie belongs to domain or one of its subdomains.
inline bool cookie_of_domain(const QNetworkCookie& cookie, const QString& domain) {
  QString own = cookie.domain().toLower();
  if (own.startsWith(QLatin1Char('.'))) own.remove(0, 1);
  const QString wanted = domain.toLower();
  return own == wanted || own.endsWith(QLatin1Char('.') + wanted);
}

// A cookie past its expiry is no longer sent, and no login.
inline bool cookie_expired(const QNetworkCookie& cookie) {
  return !cookie.isSessionCookie() && cookie.expirationDate() <= QDateTime::currentDateTimeUtc();
}

}  // namespace melodrin
