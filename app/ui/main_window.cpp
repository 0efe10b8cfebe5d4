#include "app/ui/main_window.h"

#include <initializer_list>
#include <iterator>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include "app/core/app_texts.h"
#include "app/core/file_names.h"
#include "app/core/settings.h"
#include "app/core/ui_channel.h"
#include "app/core/worker_pool.h"
#include "app/ui/browser_engine.h"
#include "app/ui/download_task.h"
#include "app/ui/message_boxes.h"
#include "app/ui/picker_window.h"
#include "app/ui/settings_dialog.h"
#include "app/ui/shell.h"
#include "app/ui/web_browser.h"
#include "text/codepage.h"
#include "text/search.h"

namespace melodrin {
namespace {

template <typename Widget>
Widget* placed(Widget* widget, const char* name, int x, int y, int width, int height) {
  widget->setObjectName(QString::fromUtf8(name));
  widget->setGeometry(x, y, width, height);
  return widget;
}

QLineEdit* edit_box(QWidget* parent, const char* name, int x, int y, int width, int height, QColor background) {
  auto* box = placed(new QLineEdit(parent), name, x, y, width, height);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, background);
  box->setPalette(palette);
  return box;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y, int width, int height) {
  auto* shown = placed(new QLabel(text, parent), name, x, y, width, height);
  shown->setTextFormat(Qt::PlainText);
  return shown;
}

const QColor kResultBackground(236, 236, 236);
// Behind the picker link while it has the keyboard focus; the blue text stays readable.
const QColor kLinkFocus(204, 228, 247);

// What a browser drags off its address bar or a page: a URI list, plain text
// or both. A local file is no song page.
QString dropped_link(const QMimeData* data) {
  if (!data) return {};
  for (const QUrl& url : data->urls())
    if (url.isValid() && !url.isLocalFile()) return url.toString(QUrl::FullyEncoded);
  if (data->hasUrls()) return {};
  return data->text().section(QLatin1Char('\n'), 0, 0).trimmed();
}

const QString kParsing = QStringLiteral("正在解析中，请稍等%D...");
const QRect kParseLabel(8, 40, 200, 24);
// A hint may use the row up to the picker link.
const QRect kHintLabel(8, 40, 296, 24);

}  // namespace

MainWindow::MainWindow(AppServices& services)
    : FixedWindow(nullptr, kCompact), m_services(services), m_channel(std::make_shared<UiChannel>(this)) {
  build();
  // The engine takes a moment to start: it starts while the address is typed
  // or pasted, once the box has shown what came in.
  QObject::connect(m_编辑框1, &QLineEdit::textEdited, m_Web浏览器, [browser = m_Web浏览器] {
    QMetaObject::invokeMethod(browser, [browser] { browser->ensure_view(); }, Qt::QueuedConnection);
  });
  // So does what the first worker would start, once.
  QObject::connect(m_编辑框1, &QLineEdit::textEdited, this, [this] {
    if (m_warmed_up) return;
    m_warmed_up = true;
    m_services.workers->start([] { warm_up_song_worker(); });
  });
  // The window-created handler.
  m_通用对话框1.initial_folder = m_services.shell->desktop_folder();
  QObject::connect(add_command(QStringLiteral("下载列表"), QKeySequence(Qt::CTRL | Qt::Key_L)), &QAction::triggered,
                   this, [this] { open_download_list(); });
  if (m_services.settings)
    QObject::connect(add_command(QStringLiteral("设置"), QKeySequence(Qt::CTRL | Qt::Key_Comma)), &QAction::triggered,
                     this, [this] { open_settings(); });
}

ListWindow& MainWindow::download_list() {
  if (!m_list) {
    m_list = new ListWindow(this, m_services);
    m_list->open_settings = [this] { open_settings(); };
  }
  return *m_list;
}

void MainWindow::open_download_list() { download_list().open(); }

MainWindow::~MainWindow() { m_channel->close(); }

void MainWindow::build() {
  setWindowTitle(QStringLiteral("Melodrin By：Tovrelin"));

  QLabel* const 标签1 = label(this, "标签1", QStringLiteral("请输入音乐播放地址："), 8, 8, 120, 24);
  m_编辑框1 = edit_box(this, "编辑框1", 126, 12, 170, 20, Qt::white);
  m_按钮_开始解析 = placed(new QPushButton(QStringLiteral("点击解析"), this), "按钮_开始解析", 304, 6, 96, 32);

  m_标签6 = label(this, "标签6", QStringLiteral("点击挑选音乐"), 304, 39, 80, 24);
  QPalette link = m_标签6->palette();
  link.setColor(QPalette::WindowText, Qt::blue);
  m_标签6->setPalette(link);
  QFont underlined = m_标签6->font();
  underlined.setUnderline(true);
  m_标签6->setFont(underlined);
  m_标签6->setCursor(Qt::PointingHandCursor);
  m_标签6->installEventFilter(this);

  m_标签_解析 = label(this, "标签_解析", kParsing, kParseLabel.x(), kParseLabel.y(), kParseLabel.width(),
                     kParseLabel.height());
  m_标签_解析->hide();

  QGroupBox* const 分组框1 = placed(new QGroupBox(QStringLiteral("音乐属性"), this), "分组框1", 17, 69, 373, 112);
  QLabel* const 标签2 = label(分组框1, "标签2", QStringLiteral("音乐专辑："), 12, 19, 64, 24);
  m_编辑框_album_name = edit_box(分组框1, "编辑框_album_name", 70, 22, 273, 20, kResultBackground);
  QLabel* const 标签3 = label(分组框1, "标签3", QStringLiteral("歌手名称："), 12, 48, 64, 24);
  m_编辑框_author_name = edit_box(分组框1, "编辑框_author_name", 70, 51, 273, 20, kResultBackground);
  QLabel* const 标签4 = label(分组框1, "标签4", QStringLiteral("歌曲名称："), 12, 77, 64, 24);
  m_编辑框_audio_name = edit_box(分组框1, "编辑框_audio_name", 70, 80, 273, 20, kResultBackground);

  m_编辑框_下载地址 = edit_box(this, "编辑框_下载地址", 18, 193, 288, 20, kResultBackground);
  m_按钮1 = placed(new QPushButton(QStringLiteral("开始下载"), this), "按钮1", 314, 187, 80, 32);
  m_选择框1 = placed(new QCheckBox(QStringLiteral("以桌面为下载路径"), this), "选择框1", 18, 214, 128, 14);
  m_选择框1->setChecked(true);

  QLabel* const 标签7 = placed(new QLabel(this), "标签7", 11, 251, 384, 2);
  标签7->setFrameStyle(QFrame::HLine | QFrame::Sunken);

  QLabel* const 标签8 = label(this, "标签8", QStringLiteral("好音乐，值得收藏；\n好心情，与你分享。"), 24, 272, 360, 144);
  标签8->setFont(cjk_font(29));
  标签8->setAlignment(Qt::AlignCenter);

  m_Web浏览器 = placed(new Web浏览器(*m_services.engine, this), "Web浏览器", 408, 5, 456, 443);
  m_Web浏览器->on_load_url_begin(
      [this](const Text& address, RequestJob& job) { on_load_url_begin(address, job); });

  // The captcha hint lies over the browser's top edge, where it stays readable.
  QLabel* const 标签5 = label(this, "标签5", QStringLiteral("如果该网页要求输入验证码，请验证！！！"), 408, 5, 456, 24);
  标签5->setFont(cjk_font(12));
  标签5->setAutoFillBackground(true);
  标签5->raise();

  QObject::connect(m_按钮_开始解析, &QPushButton::clicked, this, [this] { parse(); });
  QObject::connect(m_编辑框1, &QLineEdit::returnPressed, this, [this] { parse(); });
  QObject::connect(m_按钮1, &QPushButton::clicked, this, [this] { download(); });
  QObject::connect(m_选择框1, &QCheckBox::clicked, this, [this] { on_desktop_box_clicked(); });
  // An address typed in by hand is no longer the parsed song's.
  QObject::connect(m_编辑框_下载地址, &QLineEdit::textEdited, this, [this] {
    m_preview = false;
    m_lyrics.clear();
    m_song = SongReply();
  });

  // Tab walks the controls in the order of the window's table; the link takes
  // the focus too, and Enter or Space opens the picker from it.
  m_标签6->setFocusPolicy(Qt::StrongFocus);
  link.setColor(QPalette::Window, kLinkFocus);
  m_标签6->setPalette(link);
  QWidget* const tab_order[] = {m_编辑框1,          m_按钮_开始解析,    m_标签6,
                                m_编辑框_album_name, m_编辑框_author_name, m_编辑框_audio_name,
                                m_编辑框_下载地址,   m_按钮1,            m_选择框1};
  for (std::size_t i = 1; i < std::size(tab_order); ++i) setTabOrder(tab_order[i - 1], tab_order[i]);

  // A link dropped anywhere on the window is parsed; the download box keeps
  // taking a dropped audio address as its own text.
  setAcceptDrops(true);
  for (QWidget* target : std::initializer_list<QWidget*>{this, m_编辑框1, m_编辑框_album_name,
                                                         m_编辑框_author_name, m_编辑框_audio_name})
    target->installEventFilter(this);

  // Screen readers name each box by its role; the labels beside them are not
  // tied to them otherwise.
  const std::pair<QLabel*, QLineEdit*> named[] = {{标签1, m_编辑框1},
                                                   {标签2, m_编辑框_album_name},
                                                   {标签3, m_编辑框_author_name},
                                                   {标签4, m_编辑框_audio_name}};
  for (const auto& [name, box] : named) {
    name->setBuddy(box);
    box->setAccessibleName(name->text().chopped(1));  // without the colon
  }
  m_编辑框_下载地址->setAccessibleName(QStringLiteral("下载地址"));
  m_标签6->setAccessibleName(m_标签6->text());
  m_标签6->setAccessibleDescription(QStringLiteral("打开挑选音乐窗口"));
  标签7->setAccessibleName(QStringLiteral("分隔线"));
  m_Web浏览器->setAccessibleName(QStringLiteral("歌曲页面"));
  setAccessibleName(windowTitle());
  setAccessibleDescription(QStringLiteral("音乐解析主窗口"));

  // The boxes keep their own editing menu; the window's commands are on the rest.
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

void MainWindow::open_settings() {
  if (!m_services.settings) return;
  if (!m_settings_dialog) {
    m_settings_dialog = new SettingsDialog(*m_services.settings, *m_services.engine,
                                           service_cookie_domain(to_qstring(m_services.endpoints.web_host)), this);
    m_settings_dialog->setAttribute(Qt::WA_DeleteOnClose);
  }
  m_settings_dialog->show();
  m_settings_dialog->raise();
  m_settings_dialog->activateWindow();
}

QAction* MainWindow::add_command(const QString& text, const QKeySequence& keys) {
  auto* action = new QAction(text, this);
  action->setShortcut(keys);
  action->setShortcutContext(Qt::WindowShortcut);
  addAction(action);
  return action;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return take_drop(watched, static_cast<QDropEvent*>(event));
    case QEvent::KeyPress:
      if (watched == m_标签6) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
          open_picker();
          return true;
        }
      }
      break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      if (watched == m_标签6) m_标签6->setAutoFillBackground(event->type() == QEvent::FocusIn);
      break;
    default:
      break;
  }
  if (watched == m_标签6 && event->type() == QEvent::MouseButtonRelease) {
    // The release goes to the widget that got the press, wherever it happens.
    const auto* release = static_cast<QMouseEvent*>(event);
    if (release->button() == Qt::LeftButton && m_标签6->rect().contains(release->position().toPoint())) {
      open_picker();
      return true;
    }
  }
  return FixedWindow::eventFilter(watched, event);
}

bool MainWindow::take_drop(QObject* watched, QDropEvent* event) {
  // A drag out of one of the window's own boxes is an ordinary text move.
  const QString link = event->source() ? QString() : dropped_link(event->mimeData());
  if (link.isEmpty()) {
    if (watched != this) return false;  // the box does with it what it always does
    event->ignore();
    return true;
  }
  // Copy, so that a browser never takes a move as leave to delete its text.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (event->type() == QEvent::Drop) {
    m_编辑框1->setText(link);
    parse();
  }
  return true;
}

bool MainWindow::focusNextPrevChild(bool next) {
  bool moved = FixedWindow::focusNextPrevChild(next);
  // In the compact layout the browser lies beyond the window's edge: Tab
  // passes it by instead of losing the focus there.
  for (int guard = 0; moved && guard < 8; ++guard) {
    QWidget* focused = focusWidget();
    if (!focused || !m_Web浏览器->isAncestorOf(focused) ||
        rect().contains(m_Web浏览器->geometry().center()))
      break;
    moved = FixedWindow::focusNextPrevChild(next);
  }
  return moved;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing the main window ends the program, the picker with it.
  m_channel->close();
  event->accept();
  QCoreApplication::quit();
}

void MainWindow::on_desktop_box_clicked() {
  m_通用对话框1.initial_folder = m_选择框1->isChecked() ? m_services.shell->desktop_folder() : QString();
}

void MainWindow::parse() {
  m_Web浏览器->ensure_view();
  const Text input = from_qstring(m_编辑框1->text());
  if (input.empty()) {
    m_services.messages->warning(this, QStringLiteral("警告"), QStringLiteral("请输入一个音乐地址来解析！"));
  } else {
    show_parse_progress();
    m_标签_解析->show();
    set_outer_width(kExpanded.width());
    set_outer_height(kExpanded.height());
    m_Web浏览器->load_address(input);
  }
  open_announcement();
}

void MainWindow::open_announcement() {
  const Text page = m_services.endpoints.announcement_page();
  if (!page.empty()) m_services.shell->open_address(to_qstring(page));
}

void MainWindow::open_picker() {
  if (m_picker) {
    m_picker->showNormal();
    m_picker->raise();
    m_picker->activateWindow();
    return;
  }
  m_picker = new PickerWindow(*this, m_services);
  m_picker->show();
}

void MainWindow::on_load_url_begin(const Text& address, RequestJob& job) {
  job.hook_request();
  if (job.request_method() != RequestJob::Method::get) return;
  std::optional<SongRequest> request = page_song_request(
      m_services.endpoints, address, [&] { return m_services.engine->cookie_text(QUrl(to_qstring(address))); },
      m_Web浏览器->url());
  if (!request) return;
  m_services.texts->captured_api_url = address;
  // The worker has its own copy: a later capture cannot change it.
  start_song_worker(std::move(*request));
}

void MainWindow::start_song_worker(SongRequest request) {
  request.stop = m_services.workers->stop_flag();
  m_services.workers->start(
      [fetch = m_services.song_fetch, request = std::move(request), channel = m_channel, this] {
        SongReply reply = run_song_worker(fetch, request);
        // Runs on the UI thread, and only while this window lives.
        channel->post([this, reply = std::move(reply)] { apply_song_reply(reply); });
      });
}

void MainWindow::apply_song_reply(const SongReply& reply) {
  if (reply.kind == SongReply::Kind::refused) {
    show_refusal(reply.err_code);
    return;
  }
  if (reply.kind == SongReply::Kind::fields) {
    m_编辑框_album_name->setText(reply.fields.album_name);
    m_编辑框_author_name->setText(reply.fields.author_name);
    m_编辑框_audio_name->setText(reply.fields.audio_name);
    m_编辑框_下载地址->setText(reply.fields.play_url);
    m_preview = reply.preview;
    m_lyrics = reply.lyrics;
    m_song = reply;
    const QUrl page = m_Web浏览器->url().adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    m_song_page = page.isValid() ? from_qstring(page.toString(QUrl::FullyEncoded)) : Text();
    // A song came (a document that did not parse shows nothing) but no address.
    m_song_without_address = reply.fields.play_url.isEmpty() &&
                             !(reply.fields.album_name.isEmpty() && reply.fields.author_name.isEmpty() &&
                               reply.fields.audio_name.isEmpty());
  }
  set_outer_width(kCompact.width());
  set_outer_height(kCompact.height());
  m_标签_解析->hide();
  show_parse_progress();
  if (reply.kind == SongReply::Kind::fields && reply.preview) show_preview(reply.preview_seconds);
}

void MainWindow::show_preview(int seconds) {
  show_hint(QStringLiteral("仅能下载试听片段，登录后可获取完整歌曲"),
            (seconds > 0 ? QStringLiteral("服务只给了这首歌约 %1 秒的试听片段，没有给完整歌曲。").arg(seconds)
                         : QStringLiteral("服务只给了这首歌的试听片段，没有给完整歌曲。")) +
                QStringLiteral("要下载完整歌曲：再点击“点击解析”，在右侧页面中用酷狗账号登录（扫码），然后再解析一次。"));
}

void MainWindow::show_hint(const QString& text, const QString& details) {
  m_标签_解析->setText(text);
  m_标签_解析->setToolTip(details);
  m_标签_解析->setGeometry(kHintLabel);
  m_标签_解析->show();
}

void MainWindow::show_parse_progress() {
  m_标签_解析->setText(kParsing);
  m_标签_解析->setToolTip(QString());
  m_标签_解析->setGeometry(kParseLabel);
}

void MainWindow::show_refusal(const Text& err_code) {
  // The boxes keep the last song; the page stays in view for the user to
  // answer what the service asks.
  const QString code = to_qstring(err_code).left(16);  // it comes from the network
  if (code == QStringLiteral("30022")) {
    // No verification helps: the service plays it in its own client only.
    show_hint(QStringLiteral("这首歌仅限酷狗客户端播放（30022）"),
              QStringLiteral("服务说这首歌只能在酷狗音乐客户端中播放（err_code 30022），"
                             "网页上无法取得它的音频地址。"));
  } else {
    show_hint(code.isEmpty() ? QStringLiteral("需验证或登录：请在页面中完成后重新解析")
                             : QStringLiteral("需验证或登录：请在页面中完成后重新解析（%1）").arg(code),
              (code.isEmpty() ? QStringLiteral("服务要求验证或登录。")
                              : QStringLiteral("服务要求验证或登录（err_code %1）。").arg(code)) +
                  QStringLiteral("请在右侧页面中完成验证或登录；页面自己再次请求时会自动解析，否则请再点击“点击解析”。"));
  }
  set_outer_width(kExpanded.width());
  set_outer_height(kExpanded.height());
}

void MainWindow::download() {
  if (m_downloading) return;
  const QString address = m_编辑框_下载地址->text();
  if (address.isEmpty()) {
    m_services.messages->warning(this, QStringLiteral("警告"),
                                 m_song_without_address
                                     ? QStringLiteral("这首歌没有提供可下载的地址（可能是付费或受保护的歌曲）。")
                                     : QStringLiteral("没有下载地址：请先解析一首歌曲，再开始下载。"));
    return;
  }
  m_通用对话框1.filter = QStringLiteral("MP3文件 (*.mp3)");
  m_通用对话框1.file_name =
      proposed_file_name(m_编辑框_audio_name->text(), m_preview ? preview_suffix() : QStringLiteral(".mp3"));
  const std::optional<QString> chosen = m_services.save_dialog->ask(this, m_通用对话框1);
  if (!chosen) return;
  m_通用对话框1.file_name = *chosen;

  // What belongs to this song, read before the window handles events again.
  const bool preview = m_preview;
  const QString lyrics = m_lyrics;
  FinishStep tag;
  if (m_services.settings && m_services.settings->write_tags() && m_song.kind == SongReply::Kind::fields)
    tag = song_tag_step(m_song, m_song_page, m_services.cover_fetch);
  m_downloading = true;
  DownloadTask task(m_services.download_fetch, from_qstring(address), *chosen, std::move(tag));
  const DownloadResult result = task.run(this);
  m_downloading = false;

  if (result.kind == DownloadResult::Kind::cancelled) return;
  if (result.kind != DownloadResult::Kind::saved) {
    m_services.messages->error(this, QStringLiteral("错误"), result.message(*chosen));
    return;
  }
  QString told = QStringLiteral("下载完成！！！");
  if (preview) told += QStringLiteral("\n注意：这只是试听片段，不是完整歌曲。");
  if (!result.note.isEmpty()) told += QLatin1Char('\n') + result.note;
  // Only once the song is safe: lyrics that fail cost the song nothing.
  if (!lyrics.isEmpty()) {
    const QString path = lyrics_path(*chosen);
    const QString failure = save_whole(path, lyrics.toUtf8());
    if (!failure.isEmpty())
      told += QStringLiteral("\n歌词没有保存到“%1”。\n原因：%2").arg(path, failure);
  }
  m_services.messages->information(nullptr, QStringLiteral("信息："), told);
}

}  // namespace melodrin
