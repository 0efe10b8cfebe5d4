/*
 * Keeps the user's choices in an INI file read through QSettings. Reading happens once, in the
 * constructor, and any value that is missing or unfit leaves the built-in default in place. Each
 * setter changes the value in memory first and then writes only its own key. A file that was read
 * and judged not to be a settings file sets m_malformed; the next write then replaces that file
 * with one holding every current choice.
 */
#include "app/core/settings.h"

#include <cstdio>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace melodrin {
namespace {

// These keys are the file's section/name pairs. The rewrite in write and the setters must use the
// same ones.
constexpr const char* kKeepLogin = "login/keep";
constexpr const char* kWriteTags = "tags/write";
constexpr const char* kListFolder = "list/folder";

void complain(const QString& path, const QString& what) {
  std::fprintf(stderr, "melodrin: %s: %s\n", qPrintable(QDir::toNativeSeparators(path)), qPrintable(what));
}

QString true_or_false(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

QString service_cookie_domain(const QString& web_host) {
  QString host = web_host.toLower();
  if (host.startsWith(QLatin1Char('['))) return host.section(QLatin1Char(']'), 0, 0).mid(1);
  host = host.section(QLatin1Char(':'), 0, 0);
  const QStringList labels = host.split(QLatin1Char('.'));
  bool numeric = false;
  labels.last().toInt(&numeric);
  if (numeric || labels.size() <= 2) return host;
  return labels.mid(1).join(QLatin1Char('.'));
}

Settings::Settings() : Settings(default_path()) {}

Settings::Settings(QString path) : m_path(std::move(path)) { read(); }

QString Settings::default_path() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/melodrin/melodrin.conf");
}

QString Settings::browser_profile_path() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/melodrin/browser");
}

namespace {

// QSettings reads any bytes without a word: a file that holds no NUL and
// only sections, keys, comments and blank lines is taken for one of ours.
bool looks_like_ini(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // A file larger than 1 MiB is rejected without being read.
  constexpr qint64 kLargest = 1 << 20;  // a settings file is a few lines
  if (file.size() > kLargest) return false;
  const QByteArray text = file.readAll();
  if (text.contains('\0')) return false;
  for (const QByteArray& raw : text.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
    // A key line needs at least one character before '=', so "=x" fails the check.
    if ((line.startsWith('[') && line.endsWith(']')) || line.indexOf('=') > 0) continue;
    return false;
  }
  return true;
}

}  // namespace

void Settings::read() {
  const QFileInfo file(m_path);
  if (!file.exists()) {
    complain(m_path, QStringLiteral("is not there yet; using the default settings"));
    return;
  }
  if (!file.isFile() || !file.isReadable()) {
    complain(m_path, QStringLiteral("cannot be read; using the default settings"));
    return;
  }
  const QSettings settings(m_path, QSettings::IniFormat);
  // Both checks are needed, because QSettings reports no error for most stray bytes.
  if (settings.status() != QSettings::NoError || !looks_like_ini(m_path)) {
    m_malformed = true;
    complain(m_path, QStringLiteral("is not a settings file; using the default settings"));
    return;
  }
  auto flag = [&](const char* key, bool& value) {
    const QVariant stored = settings.value(QLatin1String(key));
    if (!stored.isValid()) return;
    // A value that is not a string, such as a list made by a comma, yields empty text, so the
    // default stays and a warning is printed.
    const QString text = stored.typeId() == QMetaType::QString ? stored.toString().trimmed().toLower() : QString();
    if (text == QStringLiteral("true") || text == QStringLiteral("false")) {
      value = text == QStringLiteral("true");
    } else {
      complain(m_path,
               QStringLiteral("%1 takes true or false; using %2").arg(QLatin1String(key), true_or_false(value)));
    }
  };
  flag(kKeepLogin, m_keep_login);
  flag(kWriteTags, m_write_tags);

  const QVariant folder = settings.value(QLatin1String(kListFolder));
  if (folder.isValid()) {
    // An unquoted comma makes a list of an INI value: the folder had one.
    QString text;
    if (folder.typeId() == QMetaType::QString)
      text = folder.toString();
    else if (folder.typeId() == QMetaType::QStringList)
      text = folder.toStringList().join(QLatin1Char(','));
    // An empty string value counts as no folder chosen and is ignored silently. A relative path,
    // or a value that is neither a string nor a list, gets a warning.
    if (!text.isEmpty() && QDir::isAbsolutePath(text))
      m_list_folder = QDir::cleanPath(text);
    else if (!text.isEmpty() || folder.typeId() != QMetaType::QString)
      complain(m_path, QStringLiteral("%1 takes a folder's full path; using none").arg(QLatin1String(kListFolder)));
  }
}

bool Settings::write(const char* key, const QString& value) {
  m_last_error.clear();
  const QFileInfo file(m_path);
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(file.absolutePath())) {
    m_last_error = QStringLiteral("无法建立文件夹“%1”").arg(file.absolutePath());
    complain(m_path, QStringLiteral("cannot be written"));
    return false;
  }
  // For a malformed file this step is skipped, because QSettings would keep its stray contents.
  if (!m_malformed) {
    QSettings settings(m_path, QSettings::IniFormat);
    if (settings.status() == QSettings::NoError) {
      settings.setValue(QLatin1String(key), value);
      settings.sync();
      if (settings.status() == QSettings::NoError) return true;
    }
  }
  // A file that was no settings file would stay one: it is written anew
  // with the choices in force. One that merely could not be read keeps
  // what the user wrote in it.
  if (m_malformed && file.exists() && file.isFile() && QFile::remove(m_path)) {
    // The flag is cleared before sync, so if this rewrite fails, later writes no longer attempt
    // it.
    m_malformed = false;
    complain(m_path, QStringLiteral("was no settings file; written anew"));
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(QLatin1String(kKeepLogin), true_or_false(m_keep_login));
    settings.setValue(QLatin1String(kWriteTags), true_or_false(m_write_tags));
    if (!m_list_folder.isEmpty()) settings.setValue(QLatin1String(kListFolder), m_list_folder);
    settings.setValue(QLatin1String(key), value);
    settings.sync();
    if (settings.status() == QSettings::NoError) return true;
  }
  m_last_error = QStringLiteral("无法写入“%1”").arg(QDir::toNativeSeparators(m_path));
  complain(m_path, QStringLiteral("cannot be written"));
  return false;
}

bool Settings::set_keep_login(bool keep) {
  // An unchanged value writes nothing and counts as success.
  if (keep == m_keep_login) return true;
  m_keep_login = keep;
  return write(kKeepLogin, true_or_false(keep));
}

bool Settings::set_write_tags(bool write_tags) {
  if (write_tags == m_write_tags) return true;
  m_write_tags = write_tags;
  return write(kWriteTags, true_or_false(write_tags));
}

bool Settings::set_list_folder(const QString& folder) {
  // cleanPath makes "/a/b/../c/" into "/a/c", so paths that differ only in spelling compare equal.
  // An empty path stays empty and means no folder.
  const QString clean = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
  if (clean == m_list_folder) return true;
  m_list_folder = clean;
  return write(kListFolder, clean);
}

}  // namespace melodrin
