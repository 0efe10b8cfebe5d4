// The web engine side of the browsers, built into the library that the
// program loads when the first browser is needed.
#include <memory>

#include <QVBoxLayout>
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
    // A script starts the page's render process now, on the blank page, so
    // that the first address does not wait for it.
    page->runJavaScript(QString());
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

 private:
  std::unique_ptr<QWebEngineProfile> m_profile;
  std::unique_ptr<BrowserCookies> m_cookies;
};

}  // namespace
}  // namespace melodrin

extern "C" melodrin::BrowserBackend* melodrin_make_browser_backend() {
  try {
    return new melodrin::WebEngineBackend();
  } catch (...) {
    return nullptr;
  }
}
