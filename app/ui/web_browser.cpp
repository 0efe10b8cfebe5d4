/*
 * Wraps a web view that the engine's backend makes on first need, and passes the backend's
 * request, address-change and new-window events to handlers set by the holding window. ensure_view
 * makes the view once, after the engine starts, and load_address goes through it. Each raise_
 * method does nothing while its handler is unset.
 */
#include "app/ui/web_browser.h"

#include <QVBoxLayout>

#include "app/ui/browser_engine.h"
#include "text/codepage.h"

namespace melodrin {

Web浏览器::Web浏览器(BrowserEngine& engine, QWidget* parent, const Text& start_address)
    : QWidget(parent), m_engine(engine) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (m_engine.check() && !start_address.empty()) load_address(start_address);
}

QWidget* Web浏览器::ensure_view() {
  if (m_view || !m_engine.start()) return m_view;
  // The widget passes itself as the event target, so the backend's page reports through the raise_
  // methods.
  m_view = m_engine.backend()->make_view(this, *this);
  layout()->addWidget(m_view);
  return m_view;
}

QUrl Web浏览器::url() const { return m_view ? m_engine.backend()->url(m_view) : QUrl(); }

Web浏览器::~Web浏览器() {
  // The page and its interceptor call the handlers: they go before the
  // handlers do.
  delete m_view;
  m_view = nullptr;
}

void Web浏览器::load_address(const Text& address) {
  if (ensure_view()) m_engine.backend()->load(m_view, QUrl(to_qstring(address)));
}

void Web浏览器::raise_load_url_begin(const Text& address, RequestJob& job) {
  if (m_load_url_begin) m_load_url_begin(address, job);
}

void Web浏览器::raise_url_changed(const Text& address, long frame) {
  if (m_url_changed) m_url_changed(address, frame);
}

void Web浏览器::raise_new_window(int navigation_type, const Text& address) {
  if (m_new_window) m_new_window(navigation_type, address);
}

}  // namespace melodrin
