// The embedded browser control: a web view whose page reports every network
// request, address change and new-window request to handlers of the window
// that holds it. Addresses reach the handlers as GBK texts.
#pragma once

#include <functional>

#include <QUrl>
#include <QWidget>

#include "app/browser/browser_backend.h"
#include "text/text.h"

namespace melodrin {

class BrowserEngine;

// One network request of the page, valid only inside the event that
// delivered it.
class RequestJob {
 public:
  // The browser's numbers for a request's method.
  enum class Method { other = 0, get = 1, post = 2, put = 3 };

  virtual ~RequestJob() = default;
  // Asks to see the request's answer; nothing of the program reads it.
  virtual void hook_request() = 0;
  virtual Method request_method() const = 0;
};

class Web浏览器 : public QWidget, public BrowserEvents {
 public:
  // Frame handles of the URL-changed event.
  static constexpr long kMainFrame = 1;
  static constexpr long kSubFrame = 2;

  // navigation_type of the new-window event.
  static constexpr int kLinkClick = 0;
  static constexpr int kOtherNavigation = 5;

  using LoadUrlBegin = std::function<void(const Text& address, RequestJob& job)>;
  using UrlChanged = std::function<void(const Text& address, long frame)>;
  using NewWindow = std::function<void(int navigation_type, const Text& address)>;

  // start_address "" loads nothing, and the web view waits for the first
  // address or ensure_view(). New windows are never opened by the control
  // itself: the new-window handler decides.
  Web浏览器(BrowserEngine& engine, QWidget* parent, const Text& start_address = {});
  ~Web浏览器() override;

  void on_load_url_begin(LoadUrlBegin handler) { m_load_url_begin = std::move(handler); }
  void on_url_changed(UrlChanged handler) { m_url_changed = std::move(handler); }
  void on_new_window(NewWindow handler) { m_new_window = std::move(handler); }

  // Navigates to the text as given; no scheme is added.
  void load_address(const Text& address);

  // Makes the web view, and with it the engine, the first time; the same
  // view afterwards. Null when the web engine could not start.
  QWidget* ensure_view();
  // The web engine's view; null until made, or when the engine could not start.
  QWidget* view() const { return m_view; }
  // The address the page shows; empty without a view.
  QUrl url() const;

  // Called by the page's parts; not for the window's use.
  void raise_load_url_begin(const Text& address, RequestJob& job) override;
  void raise_url_changed(const Text& address, long frame) override;
  void raise_new_window(int navigation_type, const Text& address) override;

 private:
  BrowserEngine& m_engine;
  QWidget* m_view = nullptr;
  LoadUrlBegin m_load_url_begin;
  UrlChanged m_url_changed;
  NewWindow m_new_window;
};

}  // namespace melodrin
