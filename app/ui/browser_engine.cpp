#include "app/ui/browser_engine.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLibraryInfo>
#include <QNetworkCookie>
#include <QOpenGLContext>
#include <QStringList>
#include <QThread>

#include "app/browser/browser_backend.h"
#include "app/browser/cookie_rules.h"
#include "app/ui/message_boxes.h"

#ifndef MELODRIN_BROWSER_LIBRARY
#define MELODRIN_BROWSER_LIBRARY "libmelodrin_browser.so"
#endif
#ifndef MELODRIN_BROWSER_LIBRARY_DIR
#define MELODRIN_BROWSER_LIBRARY_DIR "../lib/melodrin"
#endif

// Qt's own, exported from Qt GUI: the context that AA_ShareOpenGLContexts
// would make when the application starts.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace melodrin {

BrowserEngine::BrowserEngine(MessageBoxes& messages, QString process_path)
    : m_messages(messages), m_process_path(std::move(process_path)) {
  if (!m_process_path.isEmpty()) return;
  m_process_path = expected_process_path();
  // The engine also takes a helper that lies beside the program.
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/QtWebEngineProcess");
  if (!QFileInfo(m_process_path).isFile() && qEnvironmentVariableIsEmpty("QTWEBENGINE_PROCESS_PATH") &&
      QFileInfo(beside).isFile())
    m_process_path = beside;
}

BrowserEngine::~BrowserEngine() {
  m_backend.reset();
  if (m_remove_folder && !m_folder_in_use.isEmpty()) remove_let_go(m_folder_in_use);
}

void BrowserEngine::remove_let_go(const QString& folder) {
  // The engine writes the profile's last state a moment after the profile
  // went, partly on this thread's events: the folder goes once it stayed
  // gone for a while, and waiting is bounded.
  QElapsedTimer waited;
  waited.start();
  qint64 gone_since = -1;
  while (waited.elapsed() < 3000) {
    if (QFileInfo::exists(folder)) {
      QDir(folder).removeRecursively();
      gone_since = waited.elapsed();
    } else if (gone_since >= 0 && waited.elapsed() - gone_since >= 1000) {
      return;
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    QThread::msleep(20);
  }
  QDir(folder).removeRecursively();
}

namespace {

using MakeBackend = BrowserBackend* (*)(const char*);

// The folder and its parents; the folder itself for its owner alone, as it
// holds the login.
bool make_private_folder(const QString& folder) {
  if (!QDir().mkpath(QFileInfo(folder).absolutePath())) return false;
  const QByteArray name = QFile::encodeName(folder);
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return false;
  return ::chmod(name.constData(), 0700) == 0 && QFileInfo(folder).isDir();
}

// The engine reads the global share context as it starts. The views draw
// in software, so the context is never made current: it stays a bare object,
// and neither the display's GL driver nor a re-created window comes with it.
QOpenGLContext* g_share_context = nullptr;

void drop_share_context() {
  qt_gl_set_global_share_context(nullptr);
  delete g_share_context;
  g_share_context = nullptr;
}

void give_engine_a_share_context() {
  if (qt_gl_global_share_context()) return;
  g_share_context = new QOpenGLContext;
  qt_gl_set_global_share_context(g_share_context);
  // Gone with the application, before anything could read it dangling.
  qAddPostRoutine(drop_share_context);
}

// Beside the program (the build tree), or where the package puts it; a
// program that links the library itself (tests, tools) has it already.
MakeBackend find_backend(QString& tried) {
  if (auto* linked = reinterpret_cast<MakeBackend>(dlsym(RTLD_DEFAULT, "melodrin_make_browser_backend")))
    return linked;
  const QDir program(QCoreApplication::applicationDirPath());
  for (const QString& folder : {program.path(), program.filePath(QStringLiteral(MELODRIN_BROWSER_LIBRARY_DIR))}) {
    const QString path = QDir(folder).filePath(QStringLiteral(MELODRIN_BROWSER_LIBRARY));
    if (!QFileInfo::exists(path)) continue;
    QLibrary library(path);
    if (auto* make = reinterpret_cast<MakeBackend>(library.resolve("melodrin_make_browser_backend"))) return make;
    tried = library.errorString();
  }
  if (tried.isEmpty())
    tried = QDir::cleanPath(program.filePath(QStringLiteral(MELODRIN_BROWSER_LIBRARY_DIR "/" MELODRIN_BROWSER_LIBRARY)));
  return nullptr;
}

}  // namespace

bool BrowserEngine::has_cookie(const QString& domain, const QByteArray& name) const {
  if (m_backend) return m_backend->has_cookie(domain, name);
  if (m_profile_folder.isEmpty()) return false;  // an off-the-record profile starts empty
  QFile kept(QDir(m_profile_folder).filePath(QLatin1String(kRequestCookiesFile)));
  if (!kept.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : kept.read(1 << 20).split('\n'))
    for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(line))
      if (cookie.name() == name && cookie_of_domain(cookie, domain) && !cookie_expired(cookie)) return true;
  return false;
}

void BrowserEngine::delete_cookies(const QString& domain) {
  if (!m_backend && !m_profile_folder.isEmpty()) start();
  if (m_backend) m_backend->delete_cookies(domain);
}

Text BrowserEngine::cookie_text(const QUrl& address) const {
  return m_backend ? m_backend->cookie_text(address) : Text();
}

QString BrowserEngine::expected_process_path() {
  const QString from_environment = qEnvironmentVariable("QTWEBENGINE_PROCESS_PATH");
  if (!from_environment.isEmpty()) return from_environment;
  return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
}

bool BrowserEngine::check() {
  if (m_checked) return m_helper_found;
  m_checked = true;
  const QFileInfo helper(m_process_path);
  m_helper_found = helper.isFile() && helper.isExecutable();
  if (!m_helper_found)
    m_messages.error(nullptr, QStringLiteral("错误"),
                     QStringLiteral("请把QtWebEngineProcess放在[%1]位置").arg(m_process_path));
  return m_helper_found;
}

bool BrowserEngine::start() {
  if (m_backend) return true;
  if (m_load_failed || !check()) return false;
  give_engine_a_share_context();
  QString tried;
  QString folder = m_profile_folder;
  if (!folder.isEmpty() && !make_private_folder(folder)) {
    // The browsers still work, off the record.
    std::fprintf(stderr, "melodrin: %s: cannot be made; the login is not kept\n", qPrintable(folder));
    folder.clear();
  }
  if (const MakeBackend make = find_backend(tried))
    m_backend.reset(make(folder.isEmpty() ? nullptr : QFile::encodeName(folder).constData()));
  if (m_backend) m_folder_in_use = folder;
  if (!m_backend) {
    m_load_failed = true;
    m_messages.error(nullptr, QStringLiteral("错误"), QStringLiteral("无法载入网页组件[%1]").arg(tried));
  }
  return m_backend != nullptr;
}

}  // namespace melodrin
