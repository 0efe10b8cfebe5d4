// The main window: address box, parse button, the four result boxes, the
// download controls, the picker link, and the embedded browser that comes
// into view in the expanded layout.
#pragma once

#include <memory>

#include <QPointer>

#include "app/ui/app_services.h"
#include "app/ui/fixed_window.h"
#include "app/ui/list_window.h"
#include "app/ui/picker_window.h"
#include "app/ui/save_dialog.h"
#include "app/ui/settings_dialog.h"

class QAction;
class QCheckBox;
class QKeySequence;
class QDropEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace melodrin {

class RequestJob;
class UiChannel;
class Web浏览器;

class MainWindow : public FixedWindow {
 public:
  static constexpr QSize kCompact{412, 272};
  static constexpr QSize kExpanded{877, 480};

  explicit MainWindow(AppServices& services);
  ~MainWindow() override;

  // Handlers.
  void parse();
  void open_picker();
  void download();
  void on_desktop_box_clicked();
  void on_load_url_begin(const Text& address, RequestJob& job);
  void apply_song_reply(const SongReply& reply);

  // A command of the window's context menu (a right click outside the boxes),
  // also reached by its keys while the window is active.
  QAction* add_command(const QString& text, const QKeySequence& keys);

  const SaveDialogSettings& save_dialog_settings() const { return m_通用对话框1; }
  PickerWindow* picker() const { return m_picker; }
  // The download list, made on first use; open_download_list() shows it.
  ListWindow& download_list();
  void open_download_list();
  ListWindow* list_window() const { return m_list; }
  // Opens the settings dialog, or raises the open one.
  void open_settings();
  SettingsDialog* settings_dialog() const { return m_settings_dialog; }

  // The controls the handlers work with, for the tests and the picker. Each
  // accessor is its control's name; the browser's is browser(), as its
  // control's name is its class's.
  QLineEdit* 编辑框1() const { return m_编辑框1; }
  QPushButton* 按钮_开始解析() const { return m_按钮_开始解析; }
  QLabel* 标签6() const { return m_标签6; }
  QLabel* 标签_解析() const { return m_标签_解析; }
  QLineEdit* 编辑框_album_name() const { return m_编辑框_album_name; }
  QLineEdit* 编辑框_author_name() const { return m_编辑框_author_name; }
  QLineEdit* 编辑框_audio_name() const { return m_编辑框_audio_name; }
  QLineEdit* 编辑框_下载地址() const { return m_编辑框_下载地址; }
  QPushButton* 按钮1() const { return m_按钮1; }
  QCheckBox* 选择框1() const { return m_选择框1; }
  Web浏览器* browser() const { return m_Web浏览器; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void build();
  // A link dropped on the window or one of its boxes; false leaves the event to the box.
  bool take_drop(QObject* watched, QDropEvent* event);
  void open_announcement();
  void start_song_worker(SongRequest request);
  void show_parse_progress();
  void show_refusal(const Text& err_code);
  void show_preview(int seconds);
  // A hint in the place of the parse label, the whole story in its tooltip.
  void show_hint(const QString& text, const QString& details);

  AppServices& m_services;               // hosts, adapters, request engines and shared state; outlives the window
  std::shared_ptr<UiChannel> m_channel;  // how the song workers' replies come back; closed when the window goes
  SaveDialogSettings m_通用对话框1;      // the save dialog's settings, kept between downloads
  QPointer<PickerWindow> m_picker;       // the open picker, if any: it deletes itself when closed
  QPointer<ListWindow> m_list;           // the download list once opened; hidden, never closed, with its rows
  bool m_downloading = false;            // a download runs: another click does nothing
  bool m_warmed_up = false;              // the song worker's first costs are paid
  bool m_song_without_address = false;   // the last song read came with no play_url
  // Of the song whose address is in the download box.
  bool m_preview = false;  // a clip only, the listener being logged out
  QString m_lyrics;        // written beside the audio file; "" for none
  SongReply m_song;        // what its tag is made of, when tags are written
  Text m_song_page;        // the page it came from: the cover's Referer
  QPointer<SettingsDialog> m_settings_dialog;  // the open settings dialog, if any

  // The controls the handlers touch after build(); the labels, the group box
  // and the separator are build()'s own.
  QLineEdit* m_编辑框1 = nullptr;             // the song page address the user types or drops
  QPushButton* m_按钮_开始解析 = nullptr;     // "点击解析": parse the address
  QLabel* m_标签6 = nullptr;                  // picker link "点击挑选音乐"
  QLabel* m_标签_解析 = nullptr;              // parse progress, then a refusal or preview hint
  QLineEdit* m_编辑框_album_name = nullptr;   // result: album
  QLineEdit* m_编辑框_author_name = nullptr;  // result: singer
  QLineEdit* m_编辑框_audio_name = nullptr;   // result: song title, also the proposed file name
  QLineEdit* m_编辑框_下载地址 = nullptr;     // result: the audio address to download
  QPushButton* m_按钮1 = nullptr;             // "开始下载": download
  QCheckBox* m_选择框1 = nullptr;             // "以桌面为下载路径": save dialog opens on the desktop
  Web浏览器* m_Web浏览器 = nullptr;           // the song page, shown in the expanded layout
};

}  // namespace melodrin
