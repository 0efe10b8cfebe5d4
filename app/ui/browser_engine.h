// What both embedded browsers share: the web engine's helper process check
// and one off-the-record profile, so nothing is kept on disk between runs.
// The engine itself is a library loaded when the first browser starts it.
#pragma once

#include <memory>

#include <QString>

#include "text/text.h"

class QUrl;

namespace melodrin {

class BrowserBackend;
class MessageBoxes;

class BrowserEngine {
 public:
  // process_path: where the engine's helper process must be; empty for the
  // place the web engine itself looks.
  explicit BrowserEngine(MessageBoxes& messages, QString process_path = {});
  ~BrowserEngine();
  BrowserEngine(const BrowserEngine&) = delete;
  BrowserEngine& operator=(const BrowserEngine&) = delete;

  // Whether the helper process is there; without it the engine would abort
  // the whole program, so the browsers then stay blank. The "错误" box is
  // shown once. Costs a file check, so the browsers ask as they are built.
  bool check();
  // Loads the engine and makes the profile, the first time; the engine's
  // library, its helper process and their memory come with it, so only a
  // browser that is about to be used asks. A library that cannot be loaded
  // is told once, like a missing helper.
  bool start();

  // Null until start() succeeded.
  BrowserBackend* backend() const { return m_backend.get(); }
  // The cookie text the profile would send to address, as far as its store
  // has reported them; "" before start().
  Text cookie_text(const QUrl& address) const;

  const QString& process_path() const { return m_process_path; }

  // QTWEBENGINE_PROCESS_PATH when set, else the Qt helper folder's
  // QtWebEngineProcess.
  static QString expected_process_path();

 private:
  MessageBoxes& m_messages;
  QString m_process_path;
  bool m_checked = false;
  bool m_helper_found = false;
  bool m_load_failed = false;
  std::unique_ptr<BrowserBackend> m_backend;
};

}  // namespace melodrin
