// The web engine side of the browsers, built into the library that the
// program loads when the first browser is needed.
#include <memory>

#include <QQuickWindow>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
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
  WebEngineBackend() : m_profile(std::make_unique<QWebEngineProfile>()) {
    m_profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    m_cookies = std::make_unique<BrowserCookies>(m_profile->cookieStore());
  }
  ~WebEngineBackend() override {
    m_cookies.reset();  // it follows the profile's store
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

 private:
  std::unique_ptr<QWebEngineProfile> m_profile;
  std::unique_ptr<BrowserCookies> m_cookies;
};

}  // namespace
}  // namespace melodrin

extern "C" melodrin::BrowserBackend* melodrin_make_browser_backend() {
  try {
    // The views draw into their window's raster backing store. A view that
    // needs OpenGL makes Qt re-create the shown window's native window when
    // the first one is added, and keys typed meanwhile are lost; it would
    // also load the display's GL driver. Settled before the engine starts.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return new melodrin::WebEngineBackend();
  } catch (...) {
    return nullptr;
  }
}
