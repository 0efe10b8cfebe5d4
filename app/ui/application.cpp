#include "app/ui/application.h"

#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>

#include "app/ui/browser_engine.h"
#include "app/ui/list_window.h"
#include "app/ui/main_window.h"
#include "app/ui/message_boxes.h"
#include "app/ui/notifier.h"
#include "app/ui/picker_window.h"
#include "app/ui/save_dialog.h"
#include "app/ui/shell.h"

namespace melodrin {

Application::Application(Endpoints endpoints, SongFetch song_fetch, DownloadFetch download_fetch)
    : m_messages(MessageBoxes::system()),
      m_shell(Shell::system()),
      m_save_dialog(SaveDialog::system()),
      m_notifier(Notifier::system()),
      m_engine(std::make_unique<BrowserEngine>(*m_messages)) {
  m_services.endpoints = std::move(endpoints);
  m_services.messages = m_messages.get();
  m_services.shell = m_shell.get();
  m_services.save_dialog = m_save_dialog.get();
  m_services.engine = m_engine.get();
  m_services.settings = &m_settings;
  // Chosen once per run: the browsers share the profile the engine starts with.
  if (m_settings.keep_login()) m_engine->set_profile_folder(Settings::browser_profile_path());
  m_services.workers = &m_workers;
  m_services.texts = &m_texts;
  m_services.notifier = m_notifier.get();
  m_services.song_fetch = std::move(song_fetch);
  m_services.download_fetch = std::move(download_fetch);
  // The exit hook.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &m_exit_hook,
                   [texts = &m_texts] { texts->release(); });
  m_window = std::make_unique<MainWindow>(m_services);
}

Application::~Application() = default;

void Application::show() { m_window->show(); }

int Application::finish(int exit_code, std::chrono::milliseconds grace) {
  if (PickerWindow* picker = m_window->picker()) picker->hide();
  // The list's download ends at its next piece; its temporary file goes with it.
  if (ListWindow* list = m_window->list_window()) list->close();
  m_window->hide();
  // Their replies would reach no window now.
  m_workers.request_stop();
  if (!m_workers.wait_idle(grace)) {
    std::fflush(nullptr);
    std::_Exit(exit_code);
  }
  return exit_code;
}

}  // namespace melodrin
