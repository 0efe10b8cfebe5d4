// What both embedded browsers share: the web engine's helper process check
// and one profile: off the record, so nothing is kept on disk between runs,
// unless the user chose to keep the login. The engine itself is a library
// loaded when the first browser starts it.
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

  // Where the profile is kept (made with mode 0700 at start); "" for the
  // off-the-record one. Counts until start().
  void set_profile_folder(const QString& folder) { m_profile_folder = folder; }
  // The folder the running profile lives in; "" for none.
  const QString& profile_folder_in_use() const { return m_folder_in_use; }
  // The folder goes when the engine has let go of it, at the latest when
  // this object goes.
  void remove_profile_folder_at_end(bool remove) { m_remove_folder = remove; }

  // Whether a cookie of that name is held for domain or a subdomain; before
  // start(), as the kept profile's folder holds them ("" for none).
  bool has_cookie(const QString& domain, const QByteArray& name) const;
  // Deletes the domain's cookies; a kept profile is started for it.
  void delete_cookies(const QString& domain);

  // QTWEBENGINE_PROCESS_PATH when set, else the Qt helper folder's
  // QtWebEngineProcess.
  static QString expected_process_path();

 private:
  static void remove_let_go(const QString& folder);

  MessageBoxes& m_messages;
  QString m_process_path;
  bool m_checked = false;
  bool m_helper_found = false;
  bool m_load_failed = false;
  QString m_profile_folder;
  QString m_folder_in_use;
  bool m_remove_folder = false;
  std::unique_ptr<BrowserBackend> m_backend;
};

}  // namespace melodrin
