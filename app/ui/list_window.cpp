/*
 * Shows and drives a download list. Pasted addresses become rows of a DownloadList, and list pages
 * are read for song links by a hidden browser. A ListPacer decides when each row's song page is
 * loaded and its download started. A visible browser loads each song page; the page's own song
 * request, caught as it begins, is repeated on a worker, and the reply comes back through a
 * UiChannel to on_reply. tick() carries out the pacer's actions and schedules the next wake, and
 * downloads report progress and completion through the same channel; refresh() rebuilds the table
 * and buttons from the list.
 */
#include "app/ui/list_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/browser/browser_backend.h"
#include "app/core/settings.h"
#include "app/core/song_tags.h"
#include "app/core/ui_channel.h"
#include "app/core/worker_pool.h"
#include "app/ui/browser_engine.h"
#include "app/ui/notifier.h"
#include "app/ui/shell.h"
#include "app/ui/web_browser.h"
#include "text/codepage.h"
#include "text/search.h"

namespace melodrin {
namespace {

// Column indexes of the table; kColumns is their count and sizes the per-row text array in
// refresh_row.
enum Column { kName, kState, kFile, kColumns };

// A list page is drawn by its scripts: its links are read until two reads
// agree, and no longer than this many reads a second apart.
constexpr int kLinkReads = 15;

}  // namespace

ListWindow::ListWindow(QWidget* owner, AppServices& services)
    : QWidget(owner, Qt::Window),
      m_services(services),
      m_channel(std::make_shared<UiChannel>(this)),
      m_folder(services.shell->desktop_folder()) {
  // The folder the user chose last time, if any.
  if (m_services.settings && !m_services.settings->list_folder().isEmpty()) {
    // A saved folder without a trailing slash gets one, so it matches folders taken from the
    // folder dialog.
    m_folder = m_services.settings->list_folder();
    if (!m_folder.endsWith(QLatin1Char('/'))) m_folder += QLatin1Char('/');  // as the folder dialog's are shown
  }
  m_clock.start();
  m_timer.setSingleShot(true);
  QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
  m_link_timer.setSingleShot(true);
  QObject::connect(&m_link_timer, &QTimer::timeout, this, [this] { read_list_links(); });
  // These plain members default to the system dialogs here and can be reassigned.
  choose_folder = [](QWidget* parent, const QString& current) {
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("选择下载文件夹"), current);
  };
  ask = [](QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, QStringLiteral("下载列表"), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };
  // build() must come first: refresh() writes to the widgets it makes.
  build();
  refresh();
}

ListWindow::~ListWindow() {
  // The channel is closed first, then any download under way is asked to stop through its cancel
  // flag.
  m_channel->close();
  cancel_download();
}

void ListWindow::build() {
  setWindowTitle(QStringLiteral("下载列表"));
  setAccessibleName(windowTitle());
  resize(760, 560);
  auto* layout = new QVBoxLayout(this);

  auto* hint = new QLabel(QStringLiteral("粘贴歌曲地址、分享文字或歌单、专辑、歌手页地址（可多行）："), this);
  layout->addWidget(hint);
  m_addresses = new QPlainTextEdit(this);
  m_addresses->setObjectName(QStringLiteral("地址"));
  m_addresses->setAccessibleName(QStringLiteral("地址"));
  m_addresses->setPlaceholderText(
      QStringLiteral("例如：分享Lan Yu的单曲《春雨》https://t1.kugou.com/song.html?id=..."));
  m_addresses->setMaximumHeight(90);
  hint->setBuddy(m_addresses);
  layout->addWidget(m_addresses);
  m_note = new QLabel(this);
  m_note->setTextFormat(Qt::PlainText);
  m_note->setWordWrap(true);
  layout->addWidget(m_note);

  auto* folder_row = new QHBoxLayout;
  auto* folder_label = new QLabel(QStringLiteral("保存到："), this);
  m_folder_box = new QLineEdit(this);
  m_folder_box->setReadOnly(true);
  m_folder_box->setAccessibleName(QStringLiteral("下载文件夹"));
  folder_label->setBuddy(m_folder_box);
  auto* choose = new QPushButton(QStringLiteral("选择文件夹…"), this);
  folder_row->addWidget(folder_label);
  folder_row->addWidget(m_folder_box, 1);
  folder_row->addWidget(choose);
  layout->addLayout(folder_row);

  m_table = new QTableWidget(0, kColumns, this);
  m_table->setHorizontalHeaderLabels({QStringLiteral("歌曲"), QStringLiteral("状态"), QStringLiteral("文件")});
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->verticalHeader()->hide();
  m_table->setWordWrap(false);
  m_table->setTextElideMode(Qt::ElideMiddle);
  m_table->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);
  m_table->horizontalHeader()->setSectionResizeMode(kState, QHeaderView::ResizeToContents);
  m_table->horizontalHeader()->setSectionResizeMode(kFile, QHeaderView::Stretch);
  m_table->setAccessibleName(QStringLiteral("歌曲列表"));
  layout->addWidget(m_table, 1);

  auto* buttons = new QHBoxLayout;
  m_start = new QPushButton(QStringLiteral("开始"), this);
  m_start->setToolTip(QStringLiteral("Ctrl+Return"));
  m_stop = new QPushButton(QStringLiteral("停止"), this);
  m_retry = new QPushButton(QStringLiteral("重试"), this);
  m_remove = new QPushButton(QStringLiteral("移除"), this);
  m_clear = new QPushButton(QStringLiteral("清除已完成"), this);
  auto* settings = new QPushButton(QStringLiteral("设置…"), this);
  settings->setToolTip(QStringLiteral("Ctrl+,"));
  m_count = new QLabel(this);
  for (QPushButton* button : {m_start, m_stop, m_retry, m_remove, m_clear, settings}) buttons->addWidget(button);
  buttons->addStretch(1);
  buttons->addWidget(m_count);
  layout->addLayout(buttons);

  // The page of a song that asks for verification, shown here for the user.
  m_verification = new QWidget(this);
  auto* verification = new QVBoxLayout(m_verification);
  verification->setContentsMargins(0, 0, 0, 0);
  auto* verify_hint =
      new QLabel(QStringLiteral("这首歌的页面要求验证：请在下面的页面中完成验证，列表随后自动继续。"), m_verification);
  verify_hint->setWordWrap(true);
  verification->addWidget(verify_hint);
  // The song page stays hidden inside m_verification until a reply asks for verification.
  m_page = new Web浏览器(*m_services.engine, m_verification);
  m_page->setObjectName(QStringLiteral("Web浏览器"));
  m_page->setAccessibleName(QStringLiteral("歌曲页面"));
  m_page->setMinimumHeight(360);
  // Every request of the song page passes through on_load_url_begin, and each main-frame address
  // through on_page_address.
  m_page->on_load_url_begin([this](const Text& address, RequestJob& job) { on_load_url_begin(address, job); });
  m_page->on_url_changed([this](const Text& address, long frame) { on_page_address(address, frame); });
  m_page->on_new_window([](int, const Text&) {});  // a song page opens nothing
  verification->addWidget(m_page, 1);
  layout->addWidget(m_verification, 2);
  m_verification->hide();

  // List pages are read out of sight.
  m_reader = new Web浏览器(*m_services.engine, this);
  m_reader->on_new_window([](int, const Text&) {});
  m_reader->setGeometry(0, 0, 1024, 768);
  m_reader->lower();
  m_reader->hide();

  QObject::connect(choose, &QPushButton::clicked, this, [this] { choose_and_set_folder(); });
  QObject::connect(m_start, &QPushButton::clicked, this, [this] { start(); });
  QObject::connect(m_stop, &QPushButton::clicked, this, [this] { stop(); });
  QObject::connect(m_retry, &QPushButton::clicked, this, [this] { retry_selected(); });
  QObject::connect(m_remove, &QPushButton::clicked, this, [this] { remove_selected(); });
  QObject::connect(m_clear, &QPushButton::clicked, this, [this] { clear_done(); });
  QObject::connect(settings, &QPushButton::clicked, this, [this] {
    if (open_settings) open_settings();
  });
  auto* settings_keys = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
  settings_keys->setContext(Qt::WindowShortcut);
  QObject::connect(settings_keys, &QShortcut::activated, this, [this] {
    if (open_settings) open_settings();
  });
  QObject::connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] { refresh(); });
  // Starts, never stops: stopping is its own button.
  auto* start_keys = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
  start_keys->setContext(Qt::WindowShortcut);
  QObject::connect(start_keys, &QShortcut::activated, this, [this] { start(); });
  // Key_Enter is the keypad's Enter, Key_Return the main one; both start the list.
  auto* start_keys_pad = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
  start_keys_pad->setContext(Qt::WindowShortcut);
  QObject::connect(start_keys_pad, &QShortcut::activated, this, [this] { start(); });
}

void ListWindow::open() {
  place();
  show();
  raise();
  activateWindow();
  m_addresses->setFocus(Qt::ActiveWindowFocusReason);
}

void ListWindow::reveal() {
  place();
  if (isActiveWindow()) {
    raise();
    return;
  }
  // The user may be typing elsewhere: the keyboard stays where it is.
  const bool was = testAttribute(Qt::WA_ShowWithoutActivating);
  // The attribute is restored right after showing, so a later open() still activates the window.
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  show();
  raise();
  setAttribute(Qt::WA_ShowWithoutActivating, was);
}

void ListWindow::place() {
  if (isMinimized()) showNormal();
  if (!m_placed) {
    // Over the window it was opened from, the first time.
    m_placed = true;
    const QWidget* owner = parentWidget();
    // Centered over the owner's frame, or over the screen when there is no owner.
    const QRect over = owner ? owner->frameGeometry() : screen()->availableGeometry();
    QRect placed(QPoint(), size());
    placed.moveCenter(over.center());
    const QRect screen_area = screen()->availableGeometry();
    // Kept on screen: with a 1920-wide screen, a 760-wide window whose left would be 1500 lands at
    // 1159. The max keeps the upper bound from falling below the lower one when the window is
    // larger than the screen.
    move(std::clamp(placed.left(), screen_area.left(), std::max(screen_area.left(), screen_area.right() - width())),
         std::clamp(placed.top(), screen_area.top(), std::max(screen_area.top(), screen_area.bottom() - height())));
  }
}

void ListWindow::set_folder(const QString& folder) {
  // Choosing the same folder again saves nothing and notifies nobody.
  if (folder == m_folder) return;
  m_folder = folder;
  if (m_services.settings) m_services.settings->set_list_folder(folder);
  refresh();
  if (m_folder_changed) m_folder_changed(m_folder);
}

void ListWindow::choose_and_set_folder() {
  const QString chosen = choose_folder(this, m_folder);
  if (chosen.isEmpty()) return;
  // The chosen folder is stored with a trailing slash, like the saved one.
  set_folder(chosen.endsWith(QLatin1Char('/')) ? chosen : chosen + QLatin1Char('/'));
}

void ListWindow::say(const QString& text) { m_note->setText(text); }

void ListWindow::take_pasted() {
  const QString text = m_addresses->toPlainText();
  if (text.trimmed().isEmpty()) return;
  // take_addresses is given a limit of twice one more than kCap.
  const std::size_t room = DownloadList::kCap + 1;  // one more than fits, to tell the cap
  const PastedAddresses pasted = take_addresses(text, m_services.endpoints, room * 2);
  std::vector<ListAddress> songs;
  std::size_t pages = 0;
  for (const ListAddress& address : pasted.addresses) {
    if (address.kind == ListAddress::Kind::list_page) {
      // A list page already queued, or the one being read, is not queued again.
      if (!m_list_pages.contains(address.address) && m_reading != address.address) {
        m_list_pages << address.address;
        ++pages;
      }
    } else {
      songs.push_back(address);
    }
  }
  const DownloadList::Added added = m_list.add(songs);
  QStringList told;
  told << QStringLiteral("加入 %1 首").arg(added.added);
  if (added.duplicates) told << QStringLiteral("%1 首已在列表中").arg(added.duplicates);
  if (pages) told << QStringLiteral("%1 个列表页正在读取").arg(pages);
  // The cap is named when add() left songs out or addresses were not taken.
  if (added.over_cap || !pasted.rest.isEmpty())
    told << QStringLiteral("列表最多 %1 首，没有加入的地址留在上面").arg(DownloadList::kCap);
  if (!pasted.unusable_lines.isEmpty())
    told << QStringLiteral("%1 行没有可用的地址（留在上面）").arg(pasted.unusable_lines.size());
  say(told.join(QStringLiteral("；")));
  // What could not be used or did not fit stays for the user to see and mend.
  QStringList kept = pasted.unusable_lines;
  for (const ListAddress& address : added.left_out) kept << address.address;
  if (!pasted.rest.isEmpty()) kept << pasted.rest;
  m_addresses->setPlainText(kept.join(QLatin1Char('\n')));
  refresh();
  // Starts a read only when none is under way and a page is queued.
  read_next_list_page();
}

DownloadList::Added ListWindow::add_songs(const std::vector<ListAddress>& songs) {
  const DownloadList::Added added = m_list.add(songs);
  QString told = QStringLiteral("加入 %1 首").arg(added.added);
  if (added.duplicates) told += QStringLiteral("；%1 首已在列表中").arg(added.duplicates);
  if (added.over_cap) told += QStringLiteral("；列表最多 %1 首，其余没有加入").arg(DownloadList::kCap);
  say(told);
  refresh();
  return added;
}

void ListWindow::start() {
  take_pasted();
  run();
}

void ListWindow::run() {
  // Starts the pacer only once per run; a second start just ticks.
  if (!m_pacer.running()) m_pacer.start(now());
  tick();
}

void ListWindow::stop() {
  // The page of the row under way goes with it: a late request of that
  // page must not reach the next row.
  if (m_pacer.page_row()) blank_page();
  m_pacer.stop();
  show_verification(false);
  m_timer.stop();
  refresh();
}

void ListWindow::retry_selected() {
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
    if (index.row() < static_cast<int>(m_list.rows().size())) m_list.retry(m_list.rows()[index.row()].id);
  refresh();
  if (m_pacer.running()) tick();
}

void ListWindow::remove_selected() {
  std::vector<int> ids;
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
    if (index.row() < static_cast<int>(m_list.rows().size())) ids.push_back(m_list.rows()[index.row()].id);
  // Ids are gathered first, because each removal shifts the row indexes that the selection refers
  // to.
  for (int id : ids) m_list.remove(id);
  forget_gone_rows();
  refresh();
}

void ListWindow::clear_done() {
  m_list.clear_done();
  forget_gone_rows();
  refresh();
}

// Drops the referers of rows that no longer exist in the list.
void ListWindow::forget_gone_rows() {
  for (auto at = m_song_pages.begin(); at != m_song_pages.end();)
    at = m_list.row(at.key()) ? std::next(at) : m_song_pages.erase(at);
}

void ListWindow::blank_page() {
  // With no keys, shows_own_song() is false until the next load_page sets them.
  m_page_keys.clear();
  if (m_page->view()) m_page->load_address(Text("about:blank"));
}

void ListWindow::set_page_timeout(std::chrono::milliseconds timeout) { m_pacer.set_page_timeout(timeout); }

void ListWindow::schedule(std::chrono::milliseconds wake) {
  // The pacer's max means nothing is due, so no timer is started.
  if (wake == std::chrono::milliseconds::max()) return;
  // Example: wake at 5200 ms with now at 5000 gives 200 ms; a past wake gives 0. The 60000 cap
  // keeps the int cast in range and polls at least once a minute.
  const auto wait = std::max<std::chrono::milliseconds::rep>(0, (wake - now()).count());
  m_timer.start(static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait, 60000)));
}

void ListWindow::tick() {
  // True while a list page is being read or waits to be read.
  m_pacer.expect_more(!m_reading.isEmpty() || !m_list_pages.isEmpty());
  std::chrono::milliseconds wake;
  const std::vector<ListPacer::Action> due = m_pacer.poll(now(), wake);
  for (const ListPacer::Action& action : due) {
    switch (action.kind) {
      case ListPacer::Action::Kind::load_page:
        if (const ListRow* row = m_list.row(action.row)) {
          // Only this row's key counts until the page's own redirects add keys in on_page_address.
          m_page_keys = {row->key};
          m_page->load_address(from_qstring(row->address));
        }
        break;
      case ListPacer::Action::Kind::start_download:
        start_download(action.row, action.reply);
        break;
      case ListPacer::Action::Kind::page_timed_out:
        show_verification(false);
        blank_page();
        break;
      case ListPacer::Action::Kind::finished:
        if (m_services.notifier)
          m_services.notifier->notify(QStringLiteral("下载列表已完成"), m_list.summary_text(m_pacer.run_rows()));
        break;
    }
  }
  // Scheduled after all due actions ran, so the timer reflects the pacer's state after them.
  schedule(wake);
  refresh();
}

void ListWindow::on_load_url_begin(const Text& address, RequestJob& job) {
  // The request is hooked before the method check, so non-GET requests are hooked too.
  job.hook_request();
  if (job.request_method() != RequestJob::Method::get) return;
  // The page's own request, repeated with what the page sent along.
  std::optional<SongRequest> request = page_song_request(
      m_services.endpoints, address, [&] { return m_services.engine->cookie_text(QUrl(to_qstring(address))); },
      m_page->url());
  if (!request) return;
  const int row = m_pacer.page_row();
  // A request with no row under way, or from a page showing another song, starts no worker.
  if (!row || !shows_own_song()) return;
  // The page's address is kept as the row's referer only when the request carried headers;
  // start_download uses it for tags.
  if (!request->headers.empty()) m_song_pages.insert(row, referer_address(m_page->url()));
  request->stop = m_services.workers->stop_flag();
  m_services.workers->start(
      [fetch = m_services.song_fetch, request = std::move(*request), channel = m_channel, row, this] {
        SongReply reply = run_song_worker(fetch, request);
        channel->post([this, row, reply = std::move(reply)] { on_reply(row, reply); });
      });
}

void ListWindow::on_page_address(const Text& address, long frame) {
  // Subframe navigations never add song keys.
  if (frame != Web浏览器::kMainFrame) return;
  // Hidden, the page goes only where its own scripts or redirects take it:
  // that is still the row's song. Shown for a verification, the user may
  // follow a link to another song, which is not the row's.
  const ListRow* row = m_list.row(m_pacer.page_row());
  // Keys are added only while the row is still loading its page.
  if (!row || row->state != ListRow::State::loading) return;
  ListAddress classified;
  if (classify_address(to_qstring(address), m_services.endpoints, classified) &&
      classified.kind == ListAddress::Kind::song)
    m_page_keys.insert(classified.key);
}

// True only when the page's current address classifies as a song whose key is among this row's
// page keys.
bool ListWindow::shows_own_song() const {
  ListAddress shown;
  return classify_address(m_page->url().toString(QUrl::FullyEncoded), m_services.endpoints, shown) &&
         shown.kind == ListAddress::Kind::song && m_page_keys.contains(shown.key);
}

void ListWindow::on_reply(int row, const SongReply& reply) {
  const ListPacer::Reply outcome = m_pacer.on_reply(row, reply, now());
  // An ignored reply changes nothing, not even the verification page.
  if (outcome == ListPacer::Reply::ignored) return;
  show_verification(outcome == ListPacer::Reply::verification);
  // Verification brings the window forward without taking the keyboard from another window.
  if (outcome == ListPacer::Reply::verification) reveal();
  tick();
}

void ListWindow::start_download(int row, const SongReply& reply) {
  // A fresh flag for each download; cancel_download() sets only the latest one.
  m_cancel = std::make_shared<std::atomic<bool>>(false);
  // last starts at -2 so the first report, even -1 for an unknown total, is posted. Example: 5 MB
  // of 20 MB gives 25; only changes are posted, so at most 102 distinct values.
  auto report = [channel = m_channel, row, this, last = std::make_shared<int>(-2)](std::uint64_t received,
                                                                                   std::int64_t total) {
    const int percent = total > 0 ? static_cast<int>(std::min<std::uint64_t>(received, total) * 100 / total) : -1;
    if (percent == *last) return;
    *last = percent;
    channel->post([this, row, percent] {
      ListRow* shown = m_list.row(row);
      // A row removed or no longer downloading ignores late progress.
      if (!shown || shown->state != ListRow::State::downloading) return;
      shown->percent = percent;
      refresh();
    });
  };
  // Stops on the window's cancel or on the pool's stop, whichever comes first.
  auto cancelled = [cancel = m_cancel, stop = m_services.workers->stop_flag()] {
    return cancel->load() || stop->load();
  };
  FinishStep tags;
  // The referer is empty when none was recorded for the row.
  if (m_services.settings && m_services.settings->write_tags())
    tags = song_tag_step(reply, m_song_pages.value(row), m_services.cover_fetch);
  const bool started = m_services.workers->start(
      [fetch = m_services.download_fetch, reply, folder = m_folder, report, cancelled, tags = std::move(tags),
       channel = m_channel, row, this] {
        ListSongResult result;
        // Nothing leaves this thread: a failure is told like any other.
        try {
          result = download_list_song(fetch, reply, folder, report, cancelled, tags);
        } catch (...) {
          result.kind = ListSongResult::Kind::failed;
          result.reason = QStringLiteral("下载中途出错，文件没有保存");
        }
        channel->post([this, row, result] { on_download_done(row, result); });
      });
  // A worker that could not start is reported at once through on_download_done, with a reason.
  if (!started) {
    ListSongResult result;
    result.reason = QStringLiteral("系统无法开始下载");
    on_download_done(row, result);
  }
}

void ListWindow::on_download_done(int id, const ListSongResult& result) {
  if (ListRow* row = m_list.row(id)) {
    row->file_name = result.file_name;
    row->reason = result.reason;
    switch (result.kind) {
      case ListSongResult::Kind::saved:
        row->state = ListRow::State::saved;
        break;
      case ListSongResult::Kind::exists:
        row->state = ListRow::State::exists;
        break;
      case ListSongResult::Kind::failed:
        row->state = ListRow::State::failed;
        break;
      case ListSongResult::Kind::cancelled:
        // A cancelled song goes back to waiting, with no reason left on it.
        row->state = ListRow::State::waiting;
        row->reason.clear();
        break;
    }
  }
  // The pacer is told even when the row was removed meanwhile.
  m_pacer.on_download_done(id);
  tick();
}

void ListWindow::cancel_download() {
  if (m_cancel) m_cancel->store(true);
}

void ListWindow::show_verification(bool shown) {
  // No-op when already in that state; showing it grows the window to at least 900 tall.
  if (shown == m_verification->isVisible()) return;
  m_verification->setVisible(shown);
  if (shown && height() < 900) resize(std::max(width(), 900), 900);
}

void ListWindow::read_next_list_page() {
  // List pages are read one at a time.
  if (!m_reading.isEmpty() || m_list_pages.isEmpty()) return;
  m_reading = m_list_pages.takeFirst();
  m_link_reads = 0;
  // -1 matches no count, so the first read never counts as agreeing.
  m_links_seen = -1;
  m_reader->load_address(from_qstring(m_reading));
  // The first read comes 1.5 s after the load starts; later reads come 1 s apart.
  m_link_timer.start(1500);
}

void ListWindow::read_list_links() {
  BrowserBackend* backend = m_services.engine->backend();
  // Without a backend or a view the page is dropped and the next queued one is started.
  if (m_reading.isEmpty() || !backend || !m_reader->view()) {
    m_reading.clear();
    read_next_list_page();
    if (m_pacer.running()) tick();
    return;
  }
  ++m_link_reads;
  // The QPointer and the page check drop a callback that arrives after the window went or after
  // another page took its place.
  backend->read_links(m_reader->view(), [window = QPointer<ListWindow>(this), page = m_reading](QStringList links) {
    if (!window || window->m_reading != page) return;
    const std::vector<ListAddress> songs = song_links(links, window->m_services.endpoints);
    const qsizetype count = static_cast<qsizetype>(songs.size());
    // Drawn once two reads a second apart agree.
    if ((count == 0 || count != window->m_links_seen) && window->m_link_reads < kLinkReads) {
      window->m_links_seen = count;
      window->m_link_timer.start(1000);
      return;
    }
    window->m_reading.clear();
    if (songs.empty())
      window->say(QStringLiteral("列表页中没有歌曲链接：%1").arg(page));
    else
      window->add_songs(songs);
    window->read_next_list_page();
    if (window->m_pacer.running()) window->tick();
  });
}

bool ListWindow::close_requested() {
  // Asks only while the pacer runs or a download is under way.
  if (m_pacer.running() || downloading()) {
    if (!ask(this, QStringLiteral(
                       "下载列表正在进行。关闭窗口会停止下载列表，没有下载完的歌曲不会留下文件。要停止并关闭吗？")))
      return false;
    stop();
    cancel_download();
  }
  hide();
  return true;
}

void ListWindow::closeEvent(QCloseEvent* event) {
  // A close that the program asks for as it quits neither asks nor holds
  // the quit up: the download stops and its temporary file goes.
  if (!event->spontaneous()) {
    stop();
    cancel_download();
    event->accept();
    return;
  }
  // The user's close is refused here; close_requested() hides the window instead, so it stays
  // alive.
  event->ignore();
  close_requested();
}

void ListWindow::refresh() {
  m_folder_box->setText(m_folder);
  const auto& rows = m_list.rows();
  // The row count is reset only when it differs, so the existing items are kept.
  if (m_table->rowCount() != static_cast<int>(rows.size())) m_table->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) refresh_row(i);
  m_count->setText(m_list.count_text());
  m_start->setEnabled(!m_pacer.running());
  m_stop->setEnabled(m_pacer.running());
  bool failed = false, removable = false;
  // Retry needs a selected failed row; Remove needs a selected row that is not busy.
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
    if (index.row() >= static_cast<int>(rows.size())) continue;
    failed = failed || rows[index.row()].state == ListRow::State::failed;
    removable = removable || !rows[index.row()].busy();
  }
  m_retry->setEnabled(failed);
  m_remove->setEnabled(removable);
  m_clear->setEnabled(m_list.done_count() > 0);
}

void ListWindow::refresh_row(int index) {
  const ListRow& row = m_list.rows()[index];
  // A row with no name yet shows its address.
  const QString texts[kColumns] = {row.name.isEmpty() ? row.address : row.name, row.state_text(), row.file_name};
  for (int column = 0; column < kColumns; ++column) {
    QTableWidgetItem* item = m_table->item(index, column);
    if (!item) {
      item = new QTableWidgetItem;
      m_table->setItem(index, column, item);
    }
    // The text is set only when it changed.
    if (item->text() != texts[column]) item->setText(texts[column]);
    // The state cell's tooltip carries the row's reason, empty when there is none.
    if (column == kState) item->setToolTip(row.reason);
  }
}

}  // namespace melodrin
