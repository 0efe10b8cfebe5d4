// The user's choices through the real windows and web view: a login kept
// across a restart (and none kept when not chosen), tagged downloads, and
// the settings dialog.
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QWebEnginePage>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include "app/core/settings.h"
#include "app/ui/list_window.h"
#include "app/ui/settings_dialog.h"
#include "tests/app/app_fixture.h"
#include "tests/app/fake_service.h"
#include "text/codepage.h"

namespace melodrin::test {
namespace {

// The variables SetUp redirects and TearDown restores; m_saved_env keeps their old values at the
// same indexes.
const char* const kUserFolders[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};

// The user's folders point into the test's own; never the real home.
class ChoicesTest : public AppTest {
 protected:
  void SetUp() override {
    install_fake_service(server());
    // A variable that was unset saves as a null QByteArray, which TearDown turns back into
    // qunsetenv rather than an empty value.
    for (const char* name : kUserFolders) m_saved_env.push_back(qgetenv(name));
    qputenv("HOME", m_folder.filePath("home").toUtf8());
    qputenv("XDG_CONFIG_HOME", m_folder.filePath("home/.config").toUtf8());
    qputenv("XDG_DATA_HOME", m_folder.filePath("home/.local/share").toUtf8());
    // Made only after the variables point into the test folder, so anything it reads or writes
    // lands there.
    m_settings = std::make_unique<Settings>();
    m_services.settings = m_settings.get();
  }
  void TearDown() override {
    // The program is brought down first, so no window or engine still runs when the variables go
    // back to their old values.
    quit();
    for (std::size_t i = 0; i < std::size(kUserFolders); ++i) {
      if (m_saved_env[i].isNull())
        qunsetenv(kUserFolders[i]);
      else
        qputenv(kUserFolders[i], m_saved_env[i]);
    }
  }

  // As the program does at start: the profile follows the choice read then.
  MainWindow& start() {
    // A fresh engine and a fresh Settings on every start, so each start reads what the previous
    // run saved. The profile folder is given only when keep_login reads true; otherwise the engine
    // gets no folder.
    m_engine = std::make_unique<BrowserEngine>(m_messages);
    m_services.engine = m_engine.get();
    m_settings = std::make_unique<Settings>();
    m_services.settings = m_settings.get();
    if (m_settings->keep_login()) m_engine->set_profile_folder(Settings::browser_profile_path());
    return make_window();
  }
  void quit() {
    // The order matters: the window goes first, the workers get up to 60 s to go idle, and events
    // settle. Only then is the engine destroyed, so nothing still running can reach it. The
    // services pointer is cleared with it.
    m_window.reset();
    m_workers.wait_idle(std::chrono::seconds(60));
    settle(10);
    m_engine.reset();
    m_services.engine = nullptr;
  }

  // The engine writes its cookies a moment after the profile went, as a
  // program that ends does before it is started again.
  void quit_after_login() {
    quit();
    // Polls for up to 30 s until the profile's Cookies file holds the login cookie's name; a
    // missing file reads as empty and so as not yet written.
    ASSERT_TRUE(wait_until(
        [&] {
          return file_bytes(Settings::browser_profile_path() + QStringLiteral("/Cookies")).value_or("").find("KuGoo") !=
                 std::string::npos;
        },
        30000));
  }

  // Parses a page of the current shape and waits for its song.
  void parse(MainWindow& window, const std::string& id) {
    // Cleared first so the wait below sees this parse's result and not the previous one.
    window.编辑框_下载地址()->clear();
    window.编辑框1()->setText(QString::fromStdString(mixsong_page(server(), id)));
    QTest::mouseClick(window.按钮_开始解析(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return !window.编辑框_下载地址()->text().isEmpty(); }, 60000));
  }
  void log_in(MainWindow& window) {
    QWebEnginePage* page = web_view(window.browser())->page();
    // Clicks the fake service's login element by script, then waits for the page title the service
    // gives once logged in.
    page->runJavaScript(QStringLiteral("document.getElementById('login').click()"));
    ASSERT_TRUE(wait_until([&] { return page->title() == QStringLiteral("logged in"); }));
    // The store tells the new cookie a moment later.
    const QString domain = service_cookie_domain(to_qstring(m_services.endpoints.web_host));
    // A login counts only when the engine's cookie store holds the login cookie for the service's
    // cookie domain.
    ASSERT_TRUE(wait_until([&] { return m_engine->has_cookie(domain, kLoginCookie); }));
  }
  // Downloads into the test's folder; the name the dialog proposed.
  QString download(MainWindow& window, const QString& name) {
    // The save dialog double answers with a path in the test folder. The returned name is the one
    // the dialog was asked to propose, or empty if it was never asked.
    m_save_dialog.answer = m_folder.filePath(name);
    QTest::mouseClick(window.按钮1(), Qt::LeftButton);
    return m_save_dialog.asked.empty() ? QString() : m_save_dialog.asked.back().file_name;
  }

  // The program's data folder under the redirected XDG_DATA_HOME.
  QString data_folder() const { return m_folder.filePath("home/.local/share/melodrin"); }

  // Replaced on every start(), with m_services.settings pointed at the new one.
  std::unique_ptr<Settings> m_settings;
  std::vector<QByteArray> m_saved_env;
};

TEST_F(ChoicesTest, AKeptLoginHoldsAfterARestart) {
  ASSERT_TRUE(m_settings->set_keep_login(true));
  MainWindow& first = start();
  parse(first, "vip");
  // The label shows while only a preview is available.
  EXPECT_TRUE(first.标签_解析()->isVisible());  // a preview, logged out
  log_in(first);
  quit_after_login();

  // The profile is the folder's one entry.
  EXPECT_EQ(QDir(data_folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("browser")});
  const QString profile = Settings::browser_profile_path();
  // The profile must be readable by its owner only; masking with 0777 drops the file-type bits
  // before comparing with 0700.
  ASSERT_TRUE(QFileInfo(profile).isDir());
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(profile).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  MainWindow& again = start();
  parse(again, "vip");
  EXPECT_FALSE(again.标签_解析()->isVisible());
  // The proposed name comes from the artist and title, while the file is written where the dialog
  // double answered; all 4096 bytes of the audio arrive.
  EXPECT_EQ(download(again, QStringLiteral("whole.mp3")), QStringLiteral("周杰伦 - 晴天.mp3"));
  EXPECT_TRUE(file_bytes(m_folder.filePath("whole.mp3")) == pattern_bytes(4096));
}

TEST_F(ChoicesTest, WithoutTheChoiceTheLoginIsGoneAfterARestartAndNothingIsWritten) {
  MainWindow& first = start();
  parse(first, "vip");
  log_in(first);
  // Parsing again after the login shows the full song for the rest of this run.
  parse(first, "vip");
  EXPECT_FALSE(first.标签_解析()->isVisible());  // logged in for this run
  quit();

  MainWindow& again = start();
  parse(again, "vip");
  EXPECT_TRUE(again.标签_解析()->isVisible());
  // After the restart the login is gone, so only the preview is offered and its proposed name
  // carries the bracketed suffix.
  EXPECT_EQ(download(again, QStringLiteral("clip.mp3")), QStringLiteral("周杰伦 - 晴天 [试听].mp3"));
  // Without the choice, neither the data folder nor the config folder is ever created.
  EXPECT_FALSE(QFileInfo::exists(data_folder()));
  EXPECT_FALSE(QFileInfo::exists(m_folder.filePath("home/.config")));
}

// What a tagged file holds, read back with TagLib.
struct Tagged {
  // Each field stays empty when the file lacks the matching frame.
  QString title, artist, album, lyrics;
  std::string cover;
  std::string audio;  // the bytes after the tag
};

// The audio is found from the ID3v2 header, not from TagLib. Bytes 6 to 9 hold the tag size, seven
// bits per byte, and the audio starts 10 header bytes after it. For example, size bytes 00 00 02
// 01 give (2 << 7) | 1 = 257, so the audio starts at byte 267. A file without the "ID3" prefix, or
// of 10 bytes or fewer, leaves the audio empty.
Tagged read_tagged(const QString& path) {
  Tagged read;
  const std::string bytes = file_bytes(path).value_or("");
  if (bytes.size() > 10 && bytes.compare(0, 3, "ID3") == 0) {
    const auto* size = reinterpret_cast<const unsigned char*>(bytes.data() + 6);
    read.audio = bytes.substr(10 + ((size[0] << 21) | (size[1] << 14) | (size[2] << 7) | size[3]));
  }
  // Opened without reading audio properties; only the tag frames are needed.
  TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
  TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
  // A file without an ID3v2 tag returns with only the audio filled.
  if (!tag) return read;
  // toCString(true) gives UTF-8, so QString::fromUtf8 keeps non-ASCII text.
  auto text = [](const TagLib::String& s) { return QString::fromUtf8(s.toCString(true)); };
  read.title = text(tag->title());
  read.artist = text(tag->artist());
  read.album = text(tag->album());
  // Only the first lyrics frame and the first picture frame are read.
  if (!tag->frameList("USLT").isEmpty())
    read.lyrics = text(dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(tag->frameList("USLT").front())->text());
  if (!tag->frameList("APIC").isEmpty()) {
    const TagLib::ByteVector picture =
        dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(tag->frameList("APIC").front())->picture();
    read.cover.assign(picture.data(), picture.size());
  }
  return read;
}

TEST_F(ChoicesTest, ADownloadIsTaggedWhenChosenPreviewsToo) {
  ASSERT_TRUE(m_settings->set_write_tags(true));
  MainWindow& window = start();
  parse(window, "world");
  EXPECT_EQ(download(window, QStringLiteral("world.mp3")), QString::fromUtf8(kWorldAudioName) + ".mp3");
  // Exactly one message, the plain completion text, shows that the cover and tags were written
  // without complaint.
  ASSERT_EQ(m_messages.shown.size(), 1u);
  EXPECT_EQ(m_messages.shown[0].text.toStdString(), "下载完成！！！");
  const Tagged world = read_tagged(m_folder.filePath("world.mp3"));
  EXPECT_EQ(world.title, QString::fromUtf8(kWorldSongName));
  EXPECT_EQ(world.artist, QString::fromUtf8(kWorldAuthorName));
  EXPECT_EQ(world.album, QString::fromUtf8(kWorldAlbumName));
  EXPECT_EQ(world.lyrics, QString::fromUtf8(kWorldLyrics));
  // Subtracting 1 from sizeof drops the terminating null of the character array.
  EXPECT_EQ(world.cover, std::string(kFakeCover, sizeof kFakeCover - 1));
  EXPECT_TRUE(world.audio == pattern_bytes(4096));
  // The lyrics file beside it, as ever; the cover asked with the song page as Referer.
  EXPECT_EQ(file_bytes(m_folder.filePath("world.lrc")), std::string(kWorldLyrics));
  const std::vector<RecordedRequest> cover = server().requests_to("/stdmusic/480/album.jpg");
  ASSERT_EQ(cover.size(), 1u);
  // The cover is fetched once, with the song page as its Referer.
  EXPECT_EQ(cover[0].header("Referer"), mixsong_page(server(), "world"));

  // A preview is tagged too: its title carries the bracketed suffix, and its 3000 bytes of audio
  // follow the tag.
  parse(window, "vip");
  download(window, QStringLiteral("clip.mp3"));
  const Tagged clip = read_tagged(m_folder.filePath("clip.mp3"));
  EXPECT_EQ(clip.title, QStringLiteral("晴天 [试听]"));
  EXPECT_TRUE(clip.audio == pattern_bytes(3000));
}

TEST_F(ChoicesTest, AnExpiredLoginIsNoLogin) {
  ASSERT_TRUE(m_settings->set_keep_login(true));
  const QString profile = Settings::browser_profile_path();
  ASSERT_TRUE(QDir().mkpath(profile));
  const QString domain = service_cookie_domain(to_qstring(m_services.endpoints.web_host));
  {
    QFile kept(profile + QStringLiteral("/request-cookies"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    // The kept cookie file holds one Set-Cookie style line per cookie; this one expired long ago
    // for the service's cookie domain.
    kept.write("KuGoo=KugooID=1&t=old; expires=Thu, 01 Jan 2015 00:00:00 GMT; domain=" + domain.toUtf8() +
               "; path=/\n");
  }
  MainWindow& window = start();
  // Checked before any view exists, and again after the view has loaded the kept profile.
  EXPECT_FALSE(m_engine->has_cookie(domain, kLoginCookie));  // told from the file
  window.browser()->ensure_view();
  EXPECT_FALSE(m_engine->has_cookie(domain, kLoginCookie));  // and from the running profile
}

TEST_F(ChoicesTest, TheListTagsItsSongsKeepsItsFolderAndKnowsATaggedSongAgain) {
  ASSERT_TRUE(m_settings->set_write_tags(true));
  const QString folder = m_folder.filePath("songs") + QLatin1Char('/');
  ASSERT_TRUE(QDir().mkpath(folder));
  {
    MainWindow& window = start();
    ListWindow& list = window.download_list();
    // The folder is saved as soon as it is set; a fresh Settings reads it back.
    list.set_folder(folder);
    EXPECT_EQ(QDir::cleanPath(Settings().list_folder()), QDir::cleanPath(folder));
    const std::string page = server().http_url("/mixsong/L01.html");
    list.address_area()->setPlainText(QString::fromStdString(page));
    list.start();
    // The notifier shows once per finished batch, so counting its entries marks the end of each
    // run of the list.
    ASSERT_TRUE(wait_until([&] { return m_doubles.notifier.shown.size() == 1; }, 60000));
    ASSERT_EQ(list.table()->item(0, 1)->text(), QStringLiteral("已保存"));
    // The saved name is built from the song's title.
    const Tagged song = read_tagged(folder + QStringLiteral("List Song L01.mp3"));
    EXPECT_EQ(song.title, QStringLiteral("List Song L01"));
    EXPECT_EQ(song.artist, QStringLiteral("Lister"));
    EXPECT_EQ(song.cover, std::string(kFakeCover, sizeof kFakeCover - 1));
    EXPECT_TRUE(song.audio == pattern_bytes(1001));
    const std::vector<RecordedRequest> cover = server().requests_to("/stdmusic/480/album.jpg");
    ASSERT_EQ(cover.size(), 1u);
    EXPECT_EQ(cover[0].header("Referer"), page);

    // The tag made the file longer than the answer; it is still the song.
    list.clear_done();
    list.address_area()->setPlainText(QString::fromStdString(page));
    list.start();
    ASSERT_TRUE(wait_until([&] { return m_doubles.notifier.shown.size() == 2; }, 60000));
    // Even though the tag made the file longer than the served answer, the song is recognised
    // again and not written a second time.
    EXPECT_EQ(list.table()->item(0, 1)->text(), QStringLiteral("已存在"));
    // Exactly two files remain: the song and its lyrics, with no duplicate.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);  // the song and its lyrics
    quit();
  }
  // The next start saves where the user chose last.
  MainWindow& again = start();
  EXPECT_EQ(again.download_list().folder_box()->text(), folder);
}

TEST_F(ChoicesTest, AHostileCoverLeavesTheTagWithoutOneAndTheMessageSaysSo) {
  ASSERT_TRUE(m_settings->set_write_tags(true));
  struct Case {
    const char* what;
    Handler cover;
  };
  // Each answer claims 2^40 bytes and generates them on demand as 0xFF, either chunked or under a
  // 1 GiB Content-Length.
  auto endless = [](std::vector<std::pair<std::string, std::string>> headers) {
    return [headers](const RecordedRequest&) {
      Response response;
      response.headers = headers;
      response.body_size = std::uint64_t{1} << 40;
      response.generate = [](std::uint64_t, char* buffer, std::size_t size) { std::memset(buffer, 0xFF, size); };
      return response;
    };
  };
  const Case cases[] = {
      {"endless", endless({{"Transfer-Encoding", "chunked"}})},
      {"a gigabyte", endless({{"Content-Length", "1073741824"}})},
      {"a redirect loop",
       [](const RecordedRequest&) {
         Response response;
         response.status = 302;
         // The redirect points back at the cover's own address, so following it never ends.
         response.headers = {{"Location", "/stdmusic/480/album.jpg"}};
         return response;
       }},
      {"nothing", [](const RecordedRequest&) { return Response(); }},
      {"a page",
       [](const RecordedRequest&) {
         Response response;
         response.headers = {{"Content-Type", "text/html"}};
         response.body = "<html><body>404</body></html>";
         return response;
       }},
  };
  MainWindow& window = start();
  parse(window, "full");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The hostile route replaces the cover only for this case and is removed at the end of the
    // iteration.
    ScopedRoute hostile(server(), "/stdmusic/480/album.jpg", c.cover);
    m_messages.shown.clear();
    download(window, QStringLiteral("song.mp3"));
    ASSERT_EQ(m_messages.shown.size(), 1u);
    // Every hostile cover still ends in one message: completion first, then a line saying the
    // cover was not written.
    EXPECT_TRUE(m_messages.shown[0].text.startsWith(QStringLiteral("下载完成！！！\n封面没有写入：")))
        << m_messages.shown[0].text.toStdString();
    const Tagged song = read_tagged(m_folder.filePath("song.mp3"));
    EXPECT_EQ(song.title, QStringLiteral("晴天"));
    EXPECT_EQ(song.cover, "");
    // The title is still tagged, no picture frame is left, and the audio after the tag is intact.
    EXPECT_TRUE(song.audio == pattern_bytes(4096));
  }
}

TEST_F(ChoicesTest, TheDialogKeepsTheChoicesShowsTheLoginAndLogsOut) {
  ASSERT_TRUE(m_settings->set_keep_login(true));
  MainWindow& window = start();

  QAction* command = nullptr;
  // The command is found by its text; when several match, the last one wins.
  for (QAction* action : window.actions())
    if (action->text() == QStringLiteral("设置")) command = action;
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  window.activateWindow();
  command->trigger();
  SettingsDialog* dialog = window.settings_dialog();
  ASSERT_NE(dialog, nullptr);
  // The dialog starts from the saved choices: keep login on, tags off by default, not logged in,
  // and the log-out button disabled.
  EXPECT_TRUE(dialog->keep_login_box()->isChecked());
  EXPECT_FALSE(dialog->write_tags_box()->isChecked());
  EXPECT_EQ(dialog->login_state()->text(), QStringLiteral("酷狗账号：未登录"));
  EXPECT_FALSE(dialog->log_out_button()->isEnabled());

  QTest::mouseClick(dialog->write_tags_box(), Qt::LeftButton);
  // A click saves at once, as a fresh Settings shows.
  EXPECT_TRUE(Settings().write_tags());

  parse(window, "vip");
  log_in(window);
  // The dialog updates its login line by itself once the login cookie appears.
  ASSERT_TRUE(wait_until([&] { return dialog->login_state()->text() == QStringLiteral("酷狗账号：已登录"); }));
  QTest::mouseClick(dialog->log_out_button(), Qt::LeftButton);
  EXPECT_EQ(dialog->login_state()->text(), QStringLiteral("酷狗账号：未登录"));
  // Logging out removes the cookie asynchronously, so this waits until the cookies sent to the
  // service's https URL no longer include the login cookie.
  ASSERT_TRUE(wait_until([&] {
    return to_qstring(m_engine->cookie_text(QUrl(QString::fromStdString(server().https_url("/play/songinfo")))))
               .indexOf(QStringLiteral("KuGoo=")) == -1;
  }));
  parse(window, "vip");
  EXPECT_TRUE(window.标签_解析()->isVisible());  // a preview again

  // Turned off with pages open: the profile stays for this run and goes at its end.
  QTest::mouseClick(dialog->keep_login_box(), Qt::LeftButton);
  EXPECT_FALSE(Settings().keep_login());
  // Turning keep login off while pages are open shows a notice that asks for a restart.
  EXPECT_TRUE(dialog->notice()->isVisible());
  EXPECT_TRUE(dialog->notice()->text().contains(QStringLiteral("重新启动")));
  quit();
  // The profile lasts for this run and is removed once the program ends.
  EXPECT_FALSE(QFileInfo::exists(Settings::browser_profile_path()));
}

TEST_F(ChoicesTest, BeforeAnyPageTheDialogToldTheKeptLoginAndTurningItOffDeletesItAtOnce) {
  ASSERT_TRUE(m_settings->set_keep_login(true));
  MainWindow& first = start();
  parse(first, "vip");
  log_in(first);
  quit_after_login();

  MainWindow& again = start();
  again.open_settings();
  SettingsDialog* dialog = again.settings_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->login_state()->text(), QStringLiteral("酷狗账号：已登录"));
  // The login state comes from the kept profile folder; no browser backend has been started.
  EXPECT_EQ(m_engine->backend(), nullptr);  // read from the folder, no browser started for it

  QTest::mouseClick(dialog->keep_login_box(), Qt::LeftButton);
  EXPECT_FALSE(Settings().keep_login());
  // With no pages open there is nothing to restart, so no notice shows and the profile is deleted
  // at once.
  EXPECT_FALSE(dialog->notice()->isVisible());
  EXPECT_FALSE(QFileInfo::exists(Settings::browser_profile_path()));
  EXPECT_EQ(dialog->login_state()->text(), QStringLiteral("酷狗账号：未登录"));
  parse(again, "vip");
  EXPECT_TRUE(again.标签_解析()->isVisible());  // off the record: a preview
  quit();
  // The whole browser folder is gone after the run as well.
  EXPECT_FALSE(QFileInfo::exists(data_folder() + QStringLiteral("/browser")));
}

TEST_F(ChoicesTest, LoggingOutBeforeAnyPageEndsTheKeptLogin) {
  ASSERT_TRUE(m_settings->set_keep_login(true));
  MainWindow& first = start();
  parse(first, "vip");
  log_in(first);
  quit_after_login();

  MainWindow& again = start();
  again.open_settings();
  SettingsDialog* dialog = again.settings_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->log_out_button()->isEnabled());
  // Logging out before any page has opened clears the kept login itself, while the keep-login
  // choice stays on.
  QTest::mouseClick(dialog->log_out_button(), Qt::LeftButton);
  EXPECT_EQ(dialog->login_state()->text(), QStringLiteral("酷狗账号：未登录"));
  parse(again, "vip");
  EXPECT_TRUE(again.标签_解析()->isVisible());  // a preview: the page is logged out too
  EXPECT_TRUE(Settings().keep_login());
}

}  // namespace
}  // namespace melodrin::test
