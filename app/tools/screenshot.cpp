// Renders the compact, expanded, picker and download list windows offscreen into PNG files,
// with stand-in pages in the browsers (the tool reaches no network).
#include <cstdio>
#include <iterator>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/tools/app_doubles.h"
#include "app/ui/list_window.h"
#include "app/ui/main_window.h"
#include "app/ui/picker_window.h"
#include "app/ui/web_browser.h"

namespace {

// HTML loaded into the expanded window's browser, so the shot needs no network.
const char* const kSongPage = R"(<html><body style="font-family: sans-serif; margin: 0">
<div style="background: #2ca2f9; color: white; padding: 48px 16px 12px; font-size: 20px">示例歌曲页面</div>
<div style="padding: 16px; color: #333; line-height: 1.8">
<p>这里显示服务的歌曲页面；若服务要求验证，请在此页面中完成。</p>
<p>歌手 - 歌名</p></div></body></html>)";

// HTML loaded into the picker's browser.
const char* const kSitePage = R"(<html><body style="font-family: sans-serif; margin: 0">
<div style="background: #2ca2f9; color: white; padding: 56px 24px 16px; font-size: 24px">酷狗音乐（示例页面）</div>
<ol style="padding: 16px 48px; color: #333; line-height: 2">
<li>歌手甲 - 第一首歌</li><li>歌手乙 - 第二首歌</li><li>歌手丙 - 第三首歌</li></ol></body></html>)";

// Loads html into view and waits for loadFinished plus 800 ms of painting, or 20 seconds at most;
// true once loading finished, whatever its success flag.
bool wait_for_load(QWebEngineView* view, const char* html) {
  if (!view) return false;
  bool loaded = false;
  QEventLoop loop;
  QObject::connect(view, &QWebEngineView::loadFinished, &loop, [&](bool) {
    loaded = true;
    // Give the compositor a moment to paint the loaded page.
    QTimer::singleShot(800, &loop, &QEventLoop::quit);
  });
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  // The base address puts the page on the service's web host.
  view->setHtml(QString::fromUtf8(html), QUrl(QStringLiteral("https://www.kugou.com/song/")));
  loop.exec();
  return loaded;
}

// Grabs the window as rendered and prints whether the PNG was written, so a run by hand shows each
// file.
bool save(QWidget& window, const QString& path) {
  const bool saved = window.grab().save(path, "PNG");
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  // Offscreen unless the caller picked a platform, so the tool runs without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Chromium draws without the GPU unless the caller passes flags of their own.
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  // Qt WebEngine needs this attribute set before the QApplication is made.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // First argument names the output folder, default docs; mkpath makes missing parents and accepts
  // an existing folder.
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
  QDir().mkpath(folder);

  // The doubles stand in for the desktop; there are no request engines.
  melodrin::doubles::AppDoubles doubles({"www.kugou.com", "wwwapi.kugou.com", ""});
  // Any error box the windows raise also goes to stderr.
  doubles.messages.echo_errors = true;
  doubles.shell.desktop = QDir::homePath() + QStringLiteral("/Desktop/");
  // Needed so the t1 share address among the list rows below is classified against the share host.
  doubles.services.endpoints.share_host = "t1.kugou.com";

  // Any failed load or save clears ok and makes the exit code 1.
  bool ok = true;
  {
    melodrin::MainWindow window(doubles.services);
    window.show();
    window.编辑框1()->setText(QStringLiteral("https://www.kugou.com/song/#hash=0123456789ABCDEF"));
    melodrin::SongReply reply;
    reply.kind = melodrin::SongReply::Kind::fields;
    // In SongFields order: album, author, audio name, play address.
    reply.fields = {"Album", "Singer", "Singer - Title", "https://webfs.example/0123456789abcdef.mp3"};
    window.apply_song_reply(reply);
    QCoreApplication::processEvents();
    ok &= save(window, folder + QStringLiteral("/compact.png"));

    // A clip for a logged-out listener, with names in several scripts.
    melodrin::SongReply preview = reply;
    preview.fields = {QStringLiteral("아이유 Palette"), QStringLiteral("Beyoncé & ไทย"),
                      QStringLiteral("Beyoncé - 아이유 🎵 ไทย"),
                      "https://webfs.example/yp/p_0_960000/0123456789abcdef.mp3"};
    preview.preview = true;
    preview.preview_seconds = 60;
    // Shows the clip state with a 60-second length; the plain reply is applied again after the
    // shot so later windows show a full song.
    window.apply_song_reply(preview);
    QCoreApplication::processEvents();
    ok &= save(window, folder + QStringLiteral("/preview.png"));
    window.apply_song_reply(reply);

    window.parse();
    window.browser()->ensure_view();
    // qobject_cast gives null when the view is no QWebEngineView, which wait_for_load reports as a
    // failure.
    ok &= wait_for_load(qobject_cast<QWebEngineView*>(window.browser()->view()), kSongPage);
    ok &= save(window, folder + QStringLiteral("/expanded.png"));

    window.open_picker();
    melodrin::PickerWindow* picker = window.picker();
    ok &= wait_for_load(qobject_cast<QWebEngineView*>(picker->browser()->view()), kSitePage);
    // Reports a main-frame move to a song address, as the picker's browser would report it.
    picker->on_url_changed("https://www.kugou.com/song/#hash=0123456789ABCDEF", melodrin::Web浏览器::kMainFrame);
    QCoreApplication::processEvents();
    ok &= save(*picker, folder + QStringLiteral("/picker.png"));

    // The download list with a row in each state.
    melodrin::ListWindow& list = window.download_list();
    list.open();
    list.set_folder(doubles.shell.desktop);
    const char* const kRows[] = {"https://www.kugou.com/mixsong/j1.html",   "https://www.kugou.com/mixsong/j2.html",
                                 "https://www.kugou.com/mixsong/j3.html",   "https://www.kugou.com/mixsong/j4.html",
                                 "https://www.kugou.com/mixsong/j5.html",   "https://www.kugou.com/mixsong/j6.html",
                                 "https://t1.kugou.com/song.html?id=abc123"};
    std::vector<melodrin::ListAddress> songs;
    for (const char* address : kRows) {
      melodrin::ListAddress song;
      // Classifies each address against the endpoints into a ListAddress.
      melodrin::classify_address(QString::fromUtf8(address), doubles.services.endpoints, song);
      songs.push_back(song);
    }
    list.add_songs(songs);
    using State = melodrin::ListRow::State;
    // One entry per added row, in the same order; percent is -1 on every row but the downloading
    // one.
    const struct {
      const char* name;
      State state;
      bool preview;
      int percent;
      const char* file;
      const char* reason;
    } kShown[] = {
        {"周杰伦 - 晴天", State::saved, false, -1, "周杰伦 - 晴天 (2).mp3", ""},
        {"Lan Yu - 春雨", State::exists, false, -1, "Lan Yu - 春雨.mp3", ""},
        {"歌手甲 - 第一首歌", State::saved, true, -1, "歌手甲 - 第一首歌 [试听].mp3", ""},
        {"歌手乙 - 第二首歌", State::failed, false, -1, "", "这首歌仅限酷狗客户端播放（30022）"},
        {"歌手丙 - 第三首歌", State::downloading, false, 42, "", ""},
        {"", State::loading, false, -1, "", ""},
        {"", State::waiting, false, -1, "", ""},
    };
    auto& rows = list.list_for_display();
    for (std::size_t i = 0; i < std::size(kShown); ++i) {
      // Writes each row's display fields directly, so every state appears without any download
      // running; kShown and kRows both hold seven entries, so rows()[i] exists.
      melodrin::ListRow* row = rows.row(rows.rows()[i].id);
      row->name = QString::fromUtf8(kShown[i].name);
      row->state = kShown[i].state;
      row->preview = kShown[i].preview;
      row->percent = kShown[i].percent;
      row->file_name = QString::fromUtf8(kShown[i].file);
      row->reason = QString::fromUtf8(kShown[i].reason);
    }
    // Only fills the address box for the shot.
    list.address_area()->setPlainText(
        QStringLiteral("分享Lan Yu的单曲《春雨》https://t1.kugou.com/song.html?id=abc123\n"
                       "https://www.kugou.com/songlist/gcid_3zs1v5dz1z/"));
    // Redraws the list and lets the events run so the edited rows are painted before the grab.
    list.refresh();
    QCoreApplication::processEvents();
    ok &= save(list, folder + QStringLiteral("/list.png"));
  }
  return ok ? 0 : 1;
}
