// Test doubles of the platform adapters and a fixture that builds the main
// window over them, with the loopback server standing in for the service.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "app/core/app_texts.h"
#include "app/core/worker_pool.h"
#include "app/ui/app_services.h"
#include "app/ui/browser_engine.h"
#include "app/ui/main_window.h"
#include "app/ui/message_boxes.h"
#include "app/ui/save_dialog.h"
#include "app/ui/shell.h"
#include "app/ui/web_browser.h"
#include "tests/app/core/events.h"
#include "tests/support/test_server.h"

namespace melodrin::test {

// The web engine's view inside a browser control; null when it has none.
inline QWebEngineView* web_view(const Web浏览器* browser) {
  return browser ? qobject_cast<QWebEngineView*>(browser->view()) : nullptr;
}

struct ShownMessage {
  std::string kind;  // "information", "warning", "error"
  QWidget* owner;
  QString caption;
  QString text;
};

class RecordingMessages final : public MessageBoxes {
 public:
  void information(QWidget* owner, const QString& caption, const QString& text) override {
    shown.push_back({"information", owner, caption, text});
  }
  void warning(QWidget* owner, const QString& caption, const QString& text) override {
    shown.push_back({"warning", owner, caption, text});
  }
  void error(QWidget* owner, const QString& caption, const QString& text) override {
    shown.push_back({"error", owner, caption, text});
  }
  std::vector<ShownMessage> shown;
};

class RecordingShell final : public Shell {
 public:
  void open_address(const QString& address) override { opened.push_back(address); }
  QString desktop_folder() const override { return desktop; }
  std::vector<QString> opened;
  QString desktop = QStringLiteral("/home/user/Desktop/");
};

class ScriptedSaveDialog final : public SaveDialog {
 public:
  std::optional<QString> ask(QWidget*, const SaveDialogSettings& settings) override {
    asked.push_back(settings);
    return answer;
  }
  std::vector<SaveDialogSettings> asked;
  std::optional<QString> answer;  // nullopt: the user cancels
};

// Reads the file whole; nullopt when it cannot be opened.
std::optional<std::string> file_bytes(const QString& path);

class AppTest : public ::testing::Test {
 protected:
  static constexpr const char* kAnnouncementHost = "news.example.test";

  AppTest();
  ~AppTest() override;

  // Builds the main window over the services; tests may change services first.
  MainWindow& make_window();

  TestServer& server() { return TestServer::shared(); }
  // Handles events while waiting: the web view works on this thread.
  bool wait_for_requests(const std::string& path, std::size_t count, int timeout_ms = 60000);

  RecordingMessages m_messages;
  RecordingShell m_shell;
  ScriptedSaveDialog m_save_dialog;
  std::unique_ptr<BrowserEngine> m_engine;
  WorkerPool m_workers;
  AppTexts m_texts;
  AppServices m_services;
  std::unique_ptr<MainWindow> m_window;
  QTemporaryDir m_folder;
};

}  // namespace melodrin::test
