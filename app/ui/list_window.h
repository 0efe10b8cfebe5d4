// The download list: songs pasted as addresses or share texts, or taken
// from the service's list pages, each loaded in a page of the window's own
// and downloaded into one folder, one after the other.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "app/core/download_list.h"
#include "app/core/list_download.h"
#include "app/core/list_pacer.h"
#include "app/ui/app_services.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace melodrin {

class RequestJob;
class UiChannel;
class Web浏览器;

class ListWindow : public QWidget {
 public:
  // A window of its own, kept above owner.
  ListWindow(QWidget* owner, AppServices& services);
  ~ListWindow() override;

  // Shows, raises and puts the focus into the address area.
  void open();
  // Shows and raises; takes the keyboard only when the window has it already.
  void reveal();
  // How long a song page may take to ask for its song; 30 s at first.
  void set_page_timeout(std::chrono::milliseconds timeout);

  // Where the songs go; the desktop folder at first.
  QString folder() const { return m_folder; }
  void set_folder(const QString& folder);
  void on_folder_changed(std::function<void(const QString&)> changed) { m_folder_changed = std::move(changed); }
  // Asks for the folder; nullopt-like "" when the user cancels. Tests answer it.
  std::function<QString(QWidget*, const QString& current)> choose_folder;
  // Whether to stop the songs under way and close; tests answer it.
  std::function<bool(QWidget*, const QString& text)> ask;
  // Opens the settings; the window's "设置…" button and Ctrl+, call it.
  std::function<void()> open_settings;

  // The addresses in the address area join the list; lines without one stay there.
  void take_pasted();
  // Songs of a list page, in page order; those in the list already are left out.
  DownloadList::Added add_songs(const std::vector<ListAddress>& songs);
  // What the address area holds joins the list, then it runs.
  void start();
  // Runs the list as it is; nothing changes when it runs already.
  void run();
  void stop();
  void retry_selected();
  void remove_selected();
  void clear_done();
  void choose_and_set_folder();
  // A close by the user: asks first while songs are under way; hides with the rows kept.
  bool close_requested();

  const DownloadList& list() const { return m_list; }
  // For the screenshot tool: rows set by hand, shown by refresh().
  DownloadList& list_for_display() { return m_list; }
  void refresh();
  bool running() const { return m_pacer.running(); }
  bool downloading() const { return m_pacer.download_row() != 0; }

  // The controls, for the tests.
  QPlainTextEdit* address_area() const { return m_addresses; }
  QLabel* note() const { return m_note; }
  QLabel* count() const { return m_count; }
  QLineEdit* folder_box() const { return m_folder_box; }
  QTableWidget* table() const { return m_table; }
  QPushButton* start_button() const { return m_start; }
  QPushButton* stop_button() const { return m_stop; }
  Web浏览器* browser() const { return m_page; }
  QWidget* verification() const { return m_verification; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build();
  void tick();
  void schedule(std::chrono::milliseconds wake);
  std::chrono::milliseconds now() const { return std::chrono::milliseconds(m_clock.elapsed()); }
  void place();
  void on_load_url_begin(const Text& address, RequestJob& job);
  void on_page_address(const Text& address, long frame);
  // Whether the page shows the song of the row it was loaded for.
  bool shows_own_song() const;
  void blank_page();
  void forget_gone_rows();
  void on_reply(int row, const SongReply& reply);
  void start_download(int row, const SongReply& reply);
  void on_download_done(int row, const ListSongResult& result);
  void show_verification(bool shown);
  void refresh_row(int index);
  void say(const QString& text);
  // List pages are read one at a time in a browser of their own.
  void read_next_list_page();
  void read_list_links();
  void cancel_download();

  AppServices& m_services;
  std::shared_ptr<UiChannel> m_channel;
  DownloadList m_list;
  ListPacer m_pacer{m_list};
  QElapsedTimer m_clock;
  QTimer m_timer;
  QString m_folder;
  bool m_placed = false;  // placed over its owner when first opened
  std::function<void(const QString&)> m_folder_changed;
  // Each row's song page as its request was caught: the cover's Referer.
  QHash<int, Text> m_song_pages;
  // The keys of the song the page was loaded for: its address and where its
  // own redirects took it.
  QSet<QString> m_page_keys;
  std::shared_ptr<std::atomic<bool>> m_cancel;  // of the download under way
  QStringList m_list_pages;                     // pasted list pages still to read
  QString m_reading;                            // the list page being read; "" for none
  int m_link_reads = 0;
  qsizetype m_links_seen = -1;
  QTimer m_link_timer;

  QPlainTextEdit* m_addresses = nullptr;
  QLabel* m_note = nullptr;
  QLineEdit* m_folder_box = nullptr;
  QTableWidget* m_table = nullptr;
  QLabel* m_count = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_stop = nullptr;
  QPushButton* m_retry = nullptr;
  QPushButton* m_remove = nullptr;
  QPushButton* m_clear = nullptr;
  QWidget* m_verification = nullptr;  // the page with its hint, while a song asks for verification
  Web浏览器* m_page = nullptr;        // loads the songs' pages
  Web浏览器* m_reader = nullptr;      // loads the pasted list pages
};

}  // namespace melodrin
