// The settings dialog "设置": keeping the login, writing the songs' tags,
// and the login's state with a way to end it.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace melodrin {

class BrowserEngine;
class Settings;

class SettingsDialog : public QDialog {
 public:
  // domain: whose cookies are the service's login.
  SettingsDialog(Settings& settings, BrowserEngine& engine, QString domain, QWidget* parent = nullptr);

  QCheckBox* keep_login_box() const { return m_keep_login; }
  QCheckBox* write_tags_box() const { return m_write_tags; }
  QLabel* login_state() const { return m_login_state; }
  QPushButton* log_out_button() const { return m_log_out; }
  QLabel* notice() const { return m_notice; }

  void on_keep_login_clicked(bool keep);
  void on_write_tags_clicked(bool write);
  void log_out();
  // The login's state as the profile holds it now.
  void refresh();

 private:
  void tell(const QString& text);

  Settings& m_settings;
  BrowserEngine& m_engine;
  QString m_domain;
  QCheckBox* m_keep_login = nullptr;
  QCheckBox* m_write_tags = nullptr;
  QLabel* m_login_state = nullptr;
  QPushButton* m_log_out = nullptr;
  QLabel* m_notice = nullptr;  // what needs a restart, or what could not be saved
  QTimer* m_refresh = nullptr;
};

}  // namespace melodrin
