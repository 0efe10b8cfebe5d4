// The user's choices, kept in ~/.config/melodrin/melodrin.conf (INI,
// $XDG_CONFIG_HOME honoured). The file is read once and written only when
// the user changes a choice; a file that cannot be read, or a value that is
// not what its key takes, gives the default and a line on standard error.
#pragma once

#include <QString>

namespace melodrin {

// The domain whose cookies are the service's login: the web host without
// its port and first label ("www.kugou.com" -> "kugou.com"); an address or
// a two-label host is its own domain.
QString service_cookie_domain(const QString& web_host);

// The name of the service's login cookie.
inline constexpr const char* kLoginCookie = "KuGoo";

class Settings {
 public:
  // The file in the user's configuration folder.
  Settings();
  // Any file; for the tests.
  explicit Settings(QString path);

  static QString default_path();
  // Where a kept login lives: ~/.local/share/melodrin/browser ($XDG_DATA_HOME honoured).
  static QString browser_profile_path();

  const QString& path() const { return m_path; }

  // login/keep: the browsers' profile lives on disk, so a login survives a restart.
  bool keep_login() const { return m_keep_login; }
  // tags/write: a downloaded song gets its title, singer, album, cover and lyrics as a tag.
  bool write_tags() const { return m_write_tags; }
  // list/folder: where the download list saves; "" when none was chosen.
  const QString& list_folder() const { return m_list_folder; }

  // Each writes the file when the value changes; false when it could not be
  // written (the choice then holds for this run only), with the reason in
  // last_error().
  bool set_keep_login(bool keep);
  bool set_write_tags(bool write);
  bool set_list_folder(const QString& folder);
  const QString& last_error() const { return m_last_error; }

 private:
  void read();
  bool write(const char* key, const QString& value);

  QString m_path;
  bool m_keep_login = false;
  bool m_write_tags = false;
  QString m_list_folder;
  QString m_last_error;
  bool m_malformed = false;  // the file was read and is no settings file
};

}  // namespace melodrin
