// Stand-ins for the platform adapters that record what the windows asked of
// them, and one builder of AppServices over them: for the app tests, the
// screenshot tool and the benchmarks.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/core/app_texts.h"
#include "app/core/worker_pool.h"
#include "app/ui/app_services.h"
#include "app/ui/browser_engine.h"
#include "app/ui/message_boxes.h"
#include "app/ui/notifier.h"
#include "app/ui/save_dialog.h"
#include "app/ui/shell.h"

namespace melodrin::doubles {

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
    if (echo_errors) std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
  }
  std::vector<ShownMessage> shown;
  bool echo_errors = false;  // errors also go to stderr, for a tool run by hand
};

class RecordingShell final : public Shell {
 public:
  void open_address(const QString& address) override { opened.push_back(address); }
  QString desktop_folder() const override { return desktop; }
  std::vector<QString> opened;
  QString desktop = QStringLiteral("/home/user/Desktop/");
};

class RecordingNotifier final : public Notifier {
 public:
  void notify(const QString& summary, const QString& body) override { shown.emplace_back(summary, body); }
  std::vector<std::pair<QString, QString>> shown;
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

// All that AppServices points at, owned together. services holds the
// doubles and the given hosts, and no request engines: whoever wants the
// network sets song_fetch and download_fetch.
struct AppDoubles {
  // process_path as BrowserEngine takes it; a path that does not exist
  // keeps the web engine from starting.
  explicit AppDoubles(Endpoints endpoints, QString process_path = {});
  AppDoubles(const AppDoubles&) = delete;
  AppDoubles& operator=(const AppDoubles&) = delete;

  RecordingMessages messages;
  RecordingShell shell;
  ScriptedSaveDialog save_dialog;
  RecordingNotifier notifier;
  std::unique_ptr<BrowserEngine> engine;
  WorkerPool workers;
  AppTexts texts;
  AppServices services;
};

}  // namespace melodrin::doubles
