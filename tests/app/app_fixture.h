// A fixture that builds the main window over the doubles of the platform
// adapters, with the loopback server standing in for the service.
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

#include "app/tools/app_doubles.h"
#include "app/ui/browser_engine.h"
#include "app/ui/main_window.h"
#include "app/ui/web_browser.h"
#include "tests/app/core/events.h"
#include "tests/support/test_server.h"

namespace melodrin::test {

using doubles::RecordingMessages;
using doubles::RecordingShell;
using doubles::ScriptedSaveDialog;
using doubles::ShownMessage;

// The web engine's view inside a browser control; null when it has none.
inline QWebEngineView* web_view(const Web浏览器* browser) {
  return browser ? qobject_cast<QWebEngineView*>(browser->view()) : nullptr;
}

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

  doubles::AppDoubles m_doubles;
  RecordingMessages& m_messages = m_doubles.messages;
  RecordingShell& m_shell = m_doubles.shell;
  ScriptedSaveDialog& m_save_dialog = m_doubles.save_dialog;
  std::unique_ptr<BrowserEngine>& m_engine = m_doubles.engine;
  WorkerPool& m_workers = m_doubles.workers;
  AppTexts& m_texts = m_doubles.texts;
  AppServices& m_services = m_doubles.services;
  std::unique_ptr<MainWindow> m_window;
  QTemporaryDir m_folder;
};

}  // namespace melodrin::test
