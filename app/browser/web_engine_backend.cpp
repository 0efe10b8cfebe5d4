// The web engine side of the browsers, built into the library that the
// program loads when the first browser is needed.
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickWindow>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "app/browser/browser_backend.h"
#include "app/browser/browser_cookies.h"
#include "app/ui/web_browser.h"
#include "text/codepage.h"

namespace melodrin {
namespace {

Text address_text(const QUrl& url) { return from_qstring(url.toString(QUrl::FullyEncoded)); }

class InterceptedJob final : public RequestJob {
 public:
  explicit InterceptedJob(const QWebEngineUrlRequestInfo& info) : m_info(info) {}
  // Nothing of the answer is rewritten, so there is nothing to arrange.
  void hook_request() override {}
  Method request_method() const override {
    const QByteArray method = m_info.requestMethod();
    if (method == "GET") return Method::get;
    if (method == "POST") return Method::post;
    if (method == "PUT") return Method::put;
    return Method::other;
  }

 private:
  const QWebEngineUrlRequestInfo& m_info;
};

// Qt 6 calls a page's own interceptor on the UI thread.
class RequestWatch final : public QWebEngineUrlRequestInterceptor {
 public:
  RequestWatch(BrowserEvents& events, QObject* parent) : QWebEngineUrlRequestInterceptor(parent), m_events(events) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    InterceptedJob job(info);
    m_events.raise_load_url_begin(address_text(info.requestUrl()), job);
  }

 private:
  BrowserEvents& m_events;
};

class BrowserPage final : public QWebEnginePage {
 public:
  BrowserPage(QWebEngineProfile* profile, BrowserEvents& events, QObject* parent)
      : QWebEnginePage(profile, parent), m_events(events) {}

 protected:
  // The main frame's changes come through urlChanged; a sub-frame's only
  // show here, when it navigates.
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) override {
    if (!is_main_frame) m_events.raise_url_changed(address_text(url), Web浏览器::kSubFrame);
    return true;
  }

 private:
  BrowserEvents& m_events;
};

// Styles, layout, the Latin and CJK fonts and a script's JSON, built in the
// blank page a view starts with and dropped again. The blank page claims no
// site, so the first song page stays in the same render process. A page that
// came in first is left alone.
constexpr char kWarmUp[] = R"(
(() => {
  if (location.href !== 'about:blank') return;
  const body = document.body || document.documentElement.appendChild(document.createElement('body'));
  body.innerHTML = '<div style="font:14px sans-serif;display:flex"><p style="font-weight:bold">晴天 周杰伦 Album 아이유 ไทย</p>' +
      '<span style="font:12px serif">0123456789 ÀÉ</span><input value="x"><button>播放</button></div>';
  body.offsetHeight;
  JSON.parse(JSON.stringify({data: {album_name: '叶惠美', list: [1, 2, 3]}}));
  body.textContent = '';
})();
)";

class WebEngineBackend final : public BrowserBackend {
 public:
  // A profile without a storage name is off the record: cookies, cache and
  // history live in memory only, whatever the cache and cookie settings say.
  // A kept one lives in storage, session cookies too (the service's login
  // cookie may have no expiry); its cache stays in memory.
  explicit WebEngineBackend(const QString& storage)
      : m_kept(!storage.isEmpty()),
        m_profile(storage.isEmpty() ? std::make_unique<QWebEngineProfile>()
                                    : std::make_unique<QWebEngineProfile>(QStringLiteral("melodrin"))) {
    if (m_kept) {
      // A named profile makes its default folder at once, and leaves its
      // preferences there when it goes: that folder is removed then.
      m_stray = m_profile->persistentStoragePath();
      if (m_stray == storage) m_stray.clear();
      m_profile->setPersistentStoragePath(storage);
      m_profile->setCachePath(storage + QStringLiteral("/cache"));
      m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
      m_profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    }
    m_profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    m_cookies = std::make_unique<BrowserCookies>(m_profile->cookieStore());
    if (m_kept) keep_cookies(storage + QLatin1Char('/') + QLatin1String(kRequestCookiesFile));
  }
  ~WebEngineBackend() override {
    if (m_save.isActive()) save_cookies();
    m_cookies.reset();  // it follows the profile's store
    m_profile.reset();
    if (!m_stray.isEmpty() && QDir(m_stray).removeRecursively()) QDir().rmdir(QFileInfo(m_stray).absolutePath());
  }

  QWidget* make_view(QWidget* parent, BrowserEvents& events) override {
    auto* view = new QWebEngineView(parent);
    auto* page = new BrowserPage(m_profile.get(), events, view);
    page->setUrlRequestInterceptor(new RequestWatch(events, page));
    QObject::connect(page, &QWebEnginePage::urlChanged, view,
                     [&events](const QUrl& url) { events.raise_url_changed(address_text(url), Web浏览器::kMainFrame); });
    QObject::connect(page, &QWebEnginePage::newWindowRequested, view, [&events](QWebEngineNewWindowRequest& request) {
      // Left unopened, the request opens no window.
      events.raise_new_window(request.isUserInitiated() ? Web浏览器::kLinkClick : Web浏览器::kOtherNavigation,
                              address_text(request.requestedUrl()));
    });
    view->setPage(page);
    // A script starts the page's render process now, on the blank page, and
    // has it do once what every song page makes it do the first time, so
    // that the first address waits for neither.
    page->runJavaScript(QString::fromUtf8(kWarmUp));
    return view;
  }

  void load(QWidget* view, const QUrl& address) override {
    if (auto* web_view = qobject_cast<QWebEngineView*>(view)) web_view->load(address);
  }

  QUrl url(const QWidget* view) const override {
    const auto* web_view = qobject_cast<const QWebEngineView*>(view);
    return web_view ? web_view->url() : QUrl();
  }

  Text cookie_text(const QUrl& address) const override { return m_cookies->cookie_text(address); }

  void read_links(QWidget* view, std::function<void(QStringList)> done) override {
    auto* web_view = qobject_cast<QWebEngineView*>(view);
    if (!web_view) return;
    // Bounded inside the page: a page of any size hands over a few MiB at most.
    static const QString kLinks = QStringLiteral(
        "(function () { var all = document.links, taken = [];"
        "  for (var i = 0; i < all.length && taken.length < 5000; ++i) {"
        "    var href = all[i].href;"
        "    if (typeof href === 'string' && href.length <= 2048) taken.push(href);"
        "  } return taken; })()");
    web_view->page()->runJavaScript(kLinks, QWebEngineScript::ApplicationWorld,
                                    [done = std::move(done)](const QVariant& result) {
                                      QStringList links;
                                      for (const QVariant& link : result.toList()) links << link.toString();
                                      done(links);
                                    });
  }

  bool has_cookie(const QString& domain, const QByteArray& name) const override {
    for (const QNetworkCookie& cookie : m_cookies->of_domain(domain))
      if (cookie.name() == name && !cookie_expired(cookie)) return true;
    return false;
  }

  void delete_cookies(const QString& domain) override {
    for (const QNetworkCookie& cookie : m_cookies->of_domain(domain)) {
      m_profile->cookieStore()->deleteCookie(cookie);
      m_cookies->remove(cookie);  // the store tells it later
    }
    if (m_kept) save_cookies();
  }

 private:
  // The store tells only the cookies that change, never those it read from
  // disk: a kept profile's cookies are kept for the repeated requests too,
  // in a file of their own beside the profile's.
  void keep_cookies(const QString& file) {
    m_cookie_file = file;
    QFile saved(file);
    if (saved.open(QIODevice::ReadOnly)) {
      // A login's few cookies; anything far larger is no file of ours.
      for (const QByteArray& line : saved.read(1 << 20).split('\n'))
        for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(line)) m_cookies->add(cookie);
    }
    m_save.setSingleShot(true);
    m_save.setInterval(500);
    QObject::connect(&m_save, &QTimer::timeout, [this] { save_cookies(); });
    auto later = [this] { m_save.start(); };
    QObject::connect(m_profile->cookieStore(), &QWebEngineCookieStore::cookieAdded, &m_save, later);
    QObject::connect(m_profile->cookieStore(), &QWebEngineCookieStore::cookieRemoved, &m_save, later);
  }

  void save_cookies() {
    m_save.stop();
    QSaveFile file(m_cookie_file);
    if (!file.open(QIODevice::WriteOnly)) return;
    for (const QNetworkCookie& cookie : m_cookies->all())
      if (!cookie_expired(cookie)) file.write(cookie.toRawForm() + '\n');
    file.commit();
  }

  bool m_kept;  // the profile lives on disk
  std::unique_ptr<QWebEngineProfile> m_profile;
  std::unique_ptr<BrowserCookies> m_cookies;
  QString m_cookie_file;  // of a kept profile
  QString m_stray;        // the kept profile's default folder, unused
  QTimer m_save;          // a burst of changes is written once
};

}  // namespace
}  // namespace melodrin

extern "C" melodrin::BrowserBackend* melodrin_make_browser_backend(const char* storage_folder) {
  try {
    // The views draw into their window's raster backing store. A view that
    // needs OpenGL makes Qt re-create the shown window's native window when
    // the first one is added, and keys typed meanwhile are lost; it would
    // also load the display's GL driver. Settled before the engine starts.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return new melodrin::WebEngineBackend(storage_folder ? QString::fromUtf8(storage_folder) : QString());
  } catch (...) {
    return nullptr;
  }
}
