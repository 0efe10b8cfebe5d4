// Where the program meets the web engine. The engine is large: it lives in
// a library of its own that is loaded when the first browser is needed, so
// that a program that never shows a page never maps it. Nothing here needs
// the engine's headers.
#pragma once

#include <functional>

#include <QStringList>
#include <QUrl>

#include "text/text.h"

class QWidget;

namespace melodrin {

class RequestJob;

// What a page reports; the browser control that holds the view.
class BrowserEvents {
 public:
  virtual void raise_load_url_begin(const Text& address, RequestJob& job) = 0;
  virtual void raise_url_changed(const Text& address, long frame) = 0;
  virtual void raise_new_window(int navigation_type, const Text& address) = 0;

 protected:
  ~BrowserEvents() = default;
};

// In a kept profile's folder: the cookies the repeated requests carry,
// one Set-Cookie form a line.
inline constexpr const char* kRequestCookiesFile = "request-cookies";

// One per process: the profile (off the record, or kept on disk for a login
// that survives a restart), its cookies and the views.
class BrowserBackend {
 public:
  virtual ~BrowserBackend() = default;

  // A web view in parent whose page reports to events; the parent owns it.
  virtual QWidget* make_view(QWidget* parent, BrowserEvents& events) = 0;
  virtual void load(QWidget* view, const QUrl& address) = 0;
  // The address the view's main frame shows.
  virtual QUrl url(const QWidget* view) const = 0;
  // "name=value; ..." of the cookies a browser would send to address, as
  // the profile holds them; "" when none match.
  virtual Text cookie_text(const QUrl& address) const = 0;
  // The absolute addresses of the links in the view's main frame document,
  // in document order, as it is when asked; done runs later on the UI
  // thread, and not at all when the view goes first.
  virtual void read_links(QWidget* view, std::function<void(QStringList)> done) = 0;
  // Whether the profile holds a cookie of that name for domain or one of
  // its subdomains, as far as its store has reported them.
  virtual bool has_cookie(const QString& domain, const QByteArray& name) const {
    (void)domain;
    (void)name;
    return false;
  }
  // Deletes the cookies of domain and of its subdomains, at once.
  virtual void delete_cookies(const QString& domain) { (void)domain; }
};

}  // namespace melodrin

// The library's one entry: a new backend, or null when the engine cannot
// start. storage_folder: where a kept profile lives; null or "" for the
// off-the-record one.
extern "C" melodrin::BrowserBackend* melodrin_make_browser_backend(const char* storage_folder);
