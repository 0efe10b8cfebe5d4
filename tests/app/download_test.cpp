/*
 * Drives MainWindow's download button end to end through the AppTest fixture. The fixture supplies
 * a scripted save dialog (answer, asked), a message recorder (shown), a local HTTP server and a
 * temporary folder. Each test checks the saved bytes, the files left in the folder, and the single
 * message shown. Some tests swap in a fake download_fetch to control the worker's timing. Timers
 * are scheduled before the click, because the click blocks in the dialog's own event loop and only
 * those timers can act from inside it.
 */
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include "app/ui/save_dialog.h"
#include "tests/app/app_fixture.h"

namespace melodrin::test {
namespace {

class DownloadTest : public AppTest {
 protected:
  // Builds a path inside the fixture's temporary folder; the default "song.mp3" is the file most
  // tests pre-seed and then check.
  QString target(const char* name = "song.mp3") const { return m_folder.filePath(QString::fromUtf8(name)); }

  // Seeds an existing file so a test can check that a failed download leaves it byte for byte.
  void write_file(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }

  // Only the target, never a temporary file, may be left in the folder.
  QStringList folder_entries() const { return QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden); }

  // Fills the title and address fields, which the click then reads.
  MainWindow& window_with(const QString& title, const std::string& address) {
    MainWindow& window = make_window();
    window.编辑框_audio_name()->setText(title);
    window.编辑框_下载地址()->setText(QString::fromStdString(address));
    return window;
  }

  void click_download(MainWindow& window) { QTest::mouseClick(window.按钮1(), Qt::LeftButton); }
};

TEST_F(DownloadTest, SavesTheBodyByteForByteUnderTheProposedName) {
  m_save_dialog.answer = target("abc.mp3");
  MainWindow& window = window_with(QStringLiteral("abc"), server().http_url("/bytes?n=300000"));
  click_download(window);

  ASSERT_EQ(m_save_dialog.asked.size(), 1u);
  const SaveDialogSettings& asked = m_save_dialog.asked[0];
  EXPECT_EQ(asked.file_name, QStringLiteral("abc.mp3"));
  // The dialog opens in the fixture shell's desktop folder and proposes the title plus ".mp3".
  EXPECT_EQ(asked.initial_folder, m_shell.desktop);
  EXPECT_EQ(asked.filter, QStringLiteral("MP3文件 (*.mp3)"));
  EXPECT_EQ(asked.default_suffix, QStringLiteral("mp3"));
  EXPECT_TRUE(asked.confirm_overwrite);

  // The /bytes route is expected to serve pattern_bytes(n), so 300000 bytes are compared exactly.
  EXPECT_EQ(file_bytes(target("abc.mp3")), pattern_bytes(300000));
  EXPECT_EQ(folder_entries(), QStringList{QStringLiteral("abc.mp3")});
  ASSERT_EQ(m_messages.shown.size(), 1u);
  EXPECT_EQ(m_messages.shown[0].kind, "information");
  EXPECT_EQ(m_messages.shown[0].owner, nullptr);
  EXPECT_EQ(m_messages.shown[0].caption, QStringLiteral("信息："));
  EXPECT_EQ(m_messages.shown[0].text, QStringLiteral("下载完成！！！"));
  // The confirmed path is the dialog's file name until the next click.
  EXPECT_EQ(window.save_dialog_settings().file_name, target("abc.mp3"));
}

TEST_F(DownloadTest, LyricsGoBesideTheSongAndTheirFailureCostsTheSongNothing) {
  // CRLF line ends and an emoji check that the lyrics are written as given, with no newline or
  // encoding change.
  const QString lyrics = QStringLiteral("[ti:晴天]\r\n[00:00.78]🎵 a);\r\n");
  SongReply reply;
  reply.kind = SongReply::Kind::fields;
  // The fourth field is the server address, so the download uses the reply's own address.
  reply.fields = {"A", "S", "S - T", QString::fromStdString(server().http_url("/hello"))};
  reply.lyrics = lyrics;
  m_save_dialog.answer = target("S - T.mp3");
  MainWindow& window = make_window();
  window.apply_song_reply(reply);
  // A stale .lrc beside the target must be overwritten by the reply's lyrics.
  write_file(target("S - T.lrc"), "old lyrics");
  click_download(window);
  EXPECT_EQ(file_bytes(target("S - T.mp3")), std::string("hello"));
  EXPECT_EQ(file_bytes(target("S - T.lrc")), lyrics.toStdString());
  ASSERT_EQ(m_messages.shown.size(), 1u);
  EXPECT_EQ(m_messages.shown[0].text, QStringLiteral("下载完成！！！"));

  // A folder where the lyrics would go: the song is saved, and the message says why the lyrics are not.
  m_save_dialog.answer = target("X.mp3");
  // A directory named X.lrc makes the lyrics write fail while the song write can still succeed.
  ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("X.lrc")));
  click_download(window);
  EXPECT_EQ(file_bytes(target("X.mp3")), std::string("hello"));
  ASSERT_EQ(m_messages.shown.size(), 2u);
  EXPECT_EQ(m_messages.shown[1].kind, "information");
  EXPECT_TRUE(m_messages.shown[1].text.startsWith(QStringLiteral("下载完成！！！\n歌词没有保存到“") + target("X.lrc")))
      << m_messages.shown[1].text.toStdString();
  EXPECT_TRUE(m_messages.shown[1].text.contains(QStringLiteral("原因：")));

  // An address typed in by hand is another file: no lyrics go with it.
  m_save_dialog.answer = target("Y.mp3");
  // Appending "?x=1" makes the field differ from the reply's address, so the lyrics no longer
  // belong to it.
  QTest::keyClicks(window.编辑框_下载地址(), QStringLiteral("?x=1"));
  click_download(window);
  EXPECT_EQ(file_bytes(target("Y.mp3")), std::string("hello"));
  EXPECT_FALSE(QFile::exists(target("Y.lrc")));
}

TEST_F(DownloadTest, AFullDiskIsToldByItsNameAndLeavesTheOldFile) {
  const QString disk = m_folder.filePath(QStringLiteral("disk"));
  ASSERT_TRUE(QDir().mkpath(disk));
  const QByteArray where = QFile::encodeName(disk);
  // Mounting a 64 KiB tmpfs needs privileges; without them the test is skipped. Its 300000-byte
  // body cannot fit.
  if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  const QString song = disk + QStringLiteral("/song.mp3");
  write_file(song, "precious");
  // Five rounds check that repeated failures neither eat the old file nor pile up temporary files.
  for (int round = 0; round < 5; ++round) {
    m_messages.shown.clear();
    m_save_dialog.answer = song;
    MainWindow& window = window_with(QStringLiteral("t"), server().http_url("/bytes?n=300000"));
    click_download(window);
    ASSERT_EQ(m_messages.shown.size(), 1u);
    EXPECT_TRUE(m_messages.shown[0].text.contains(QStringLiteral("原因：磁盘空间已满（No space left on device）")))
        << m_messages.shown[0].text.toStdString();
    EXPECT_EQ(file_bytes(song), std::string("precious"));
    // Only song.mp3 may remain, so the partly written temporary file must be removed after the
    // failure.
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("song.mp3")});
  }
  ::umount(where.constData());
}

TEST_F(DownloadTest, ReplacesAnExistingFileOnlyWithAWholeBody) {
  write_file(target(), "old bytes");
  m_save_dialog.answer = target();
  MainWindow& window = window_with(QStringLiteral("t"), server().http_url("/hello"));
  click_download(window);
  EXPECT_EQ(file_bytes(target()), std::string("hello"));
  EXPECT_EQ(folder_entries(), QStringList{QStringLiteral("song.mp3")});
}

TEST_F(DownloadTest, CancellingTheDialogFetchesAndShowsNothing) {
  m_save_dialog.answer = std::nullopt;
  MainWindow& window = window_with(QStringLiteral("abc"), server().http_url("/bytes?n=10"));
  click_download(window);
  EXPECT_EQ(m_save_dialog.asked.size(), 1u);
  // Cancelling the dialog must stop the download before any request reaches the server.
  EXPECT_TRUE(server().requests_to("/bytes").empty());
  EXPECT_TRUE(m_messages.shown.empty());
  EXPECT_TRUE(folder_entries().isEmpty());
}

TEST_F(DownloadTest, WithoutAnAddressItSaysSoAndCreatesNoFile) {
  m_save_dialog.answer = target();
  MainWindow& window = window_with(QStringLiteral("abc"), "");
  click_download(window);
  // With an empty address the dialog is never opened; the warning comes first.
  EXPECT_TRUE(m_save_dialog.asked.empty());
  ASSERT_EQ(m_messages.shown.size(), 1u);
  EXPECT_EQ(m_messages.shown[0].kind, "warning");
  EXPECT_NE(m_messages.shown[0].text, QStringLiteral("下载完成！！！"));
  EXPECT_TRUE(folder_entries().isEmpty());
}

TEST_F(DownloadTest, EachFailureIsToldAndLeavesTheExistingFileAsItWas) {
  struct Case {
    const char* what;
    std::string address;
    QString target;
    QString message_part;
  };
  // Each case names an address, a chosen target and a piece the error text must contain. The
  // routes used by the cases are registered below, before the loop runs.
  const Case cases[] = {
      {"error status", server().http_url("/404"), target(), QStringLiteral("404")},
      {"connection reset mid-body", server().http_url("/reset"), target(), QStringLiteral("原因：连接被重置（")},
      {"nothing listens", "http://127.0.0.1:1/x.mp3", target(), QStringLiteral("原因：无法连接到服务器（")},
      {"the body ends short", server().http_url("/short"), target(), QStringLiteral("原因：传输中断")},
      {"redirects without end", server().http_url("/loop"), target(), QStringLiteral("原因：重定向次数过多（")},
      {"an empty answer", server().http_url("/empty"), target(), QStringLiteral("服务器没有送来任何数据")},
      {"folder missing", server().http_url("/hello"), m_folder.filePath(QStringLiteral("missing/song.mp3")),
       QStringLiteral("missing/song.mp3")},
  };
  // Announces 100 bytes but sends 10, so the body ends early.
  server().route("/short", [](const RecordedRequest&) {
    Response response;
    response.headers = {{"Content-Length", "100"}};
    response.body = "only ten b";
    return response;
  });
  // Redirects to itself, so following redirects never ends.
  server().route("/loop", [](const RecordedRequest&) {
    Response response;
    response.status = 302;
    response.reason = "Found";
    response.headers = {{"Location", "/loop"}};
    return response;
  });
  server().serve("/empty", "audio/mpeg", "");
  write_file(target(), "precious");
  // One window serves every case; each click reads the address field set in the loop.
  MainWindow& window = window_with(QStringLiteral("t"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_messages.shown.clear();
    m_save_dialog.answer = c.target;
    window.编辑框_下载地址()->setText(QString::fromStdString(c.address));
    click_download(window);
    ASSERT_EQ(m_messages.shown.size(), 1u);
    EXPECT_EQ(m_messages.shown[0].kind, "error");
    EXPECT_EQ(m_messages.shown[0].caption, QStringLiteral("错误"));
    EXPECT_TRUE(m_messages.shown[0].text.contains(c.message_part)) << m_messages.shown[0].text.toStdString();
    // The pre-seeded target() is checked even for the missing-folder case, whose failed write goes
    // elsewhere.
    EXPECT_EQ(file_bytes(target()), std::string("precious"));
    EXPECT_EQ(folder_entries(), QStringList{QStringLiteral("song.mp3")});
  }
}

// A fetch that hands over one piece, then waits for the user.
struct HeldFetch {
  // Set after the first piece, so the watcher acts only once figures can be shown.
  std::atomic<bool> first_piece_sent{false};
  DownloadFetch fetch() {
    return [this](const Text&, const FetchCallbacks& callbacks) {
      FetchOutcome outcome;
      outcome.status = 200;
      callbacks.progress(0, 1000);
      callbacks.body("0123456789", 10);
      first_piece_sent = true;
      while (callbacks.progress(10, 1000)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      outcome.failure = FetchOutcome::Failure::cancelled;
      return outcome;
    };
  }
};

TEST_F(DownloadTest, CancelInTheProgressDialogKeepsTheOldFileAndTellsNothing) {
  HeldFetch held;
  // Replaces the network fetch, so the port-1 address below is never contacted.
  m_services.download_fetch = held.fetch();
  write_file(target(), "precious");
  m_save_dialog.answer = target();
  MainWindow& window = window_with(QStringLiteral("t"), "http://127.0.0.1:1/held.mp3");

  QString shown_figures;
  bool window_modal = false;
  // The progress dialog runs its own loop; act from inside it.
  std::function<void()> watch = [&] {
    // Polls every 10 ms until the dialog is visible, the piece is sent and the label shows
    // figures, then clicks the dialog's button.
    auto* progress = window.findChild<QProgressDialog*>();
    if (progress && progress->isVisible() && held.first_piece_sent && progress->labelText().contains(QStringLiteral("/"))) {
      shown_figures = progress->labelText();
      window_modal = progress->windowModality() == Qt::WindowModal;
      QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
      return;
    }
    QTimer::singleShot(10, watch);
  };
  // Scheduled before the click because the click does not return until the progress dialog closes.
  QTimer::singleShot(0, watch);
  click_download(window);

  EXPECT_TRUE(window_modal);
  // Either unit is accepted because the label's language depends on the locale.
  EXPECT_TRUE(shown_figures.contains(QStringLiteral("10 字节")) || shown_figures.contains(QStringLiteral("10 bytes")))
      << shown_figures.toStdString();
  EXPECT_TRUE(m_messages.shown.empty());
  EXPECT_EQ(file_bytes(target()), std::string("precious"));
  EXPECT_EQ(folder_entries(), QStringList{QStringLiteral("song.mp3")});
}

// Waits on a worker thread, never on the UI thread.
bool spin_until(const std::atomic<bool>& flag) {
  // At most 6000 sleeps of 5 ms, about 30 s; the result is the flag's final value, so a timeout
  // returns false.
  for (int i = 0; i < 6000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return flag;
}

// Notes the dialog's last label when it goes.
struct LabelAtHide final : QObject {
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide) label = static_cast<QProgressDialog*>(watched)->labelText();
    // Returning false lets the dialog still handle its own Hide event.
    return false;
  }
  QString label;
};

TEST_F(DownloadTest, TheFiguresShownAreTheLatestWhenOneArrivesDuringAnUpdate) {
  std::atomic<bool> watching{false}, in_update{false}, second_sent{false}, released{false};
  // A second piece comes while the dialog is busy showing the first.
  m_services.download_fetch = [&](const Text&, const FetchCallbacks& callbacks) {
    FetchOutcome outcome;
    outcome.status = 200;
    // Waits until the filter and the valueChanged hook are in place; if that never happens the
    // fetch goes straight to failure.
    if (spin_until(watching)) {
      callbacks.progress(0, 1000);
      callbacks.body("0123456789", 10);
      // The second piece is sent only while the UI thread is inside the dialog's update for the
      // first.
      spin_until(in_update);
      callbacks.body("abcdefghij", 10);
      second_sent = true;
      // Held until the watcher sees the update finished; the transport failure then closes the
      // dialog.
      spin_until(released);
    }
    outcome.failure = FetchOutcome::Failure::transport;
    outcome.detail = "held";
    return outcome;
  };
  m_save_dialog.answer = target();
  MainWindow& window = window_with(QStringLiteral("t"), "http://127.0.0.1:1/held.mp3");

  LabelAtHide at_hide;
  bool update_done = false;
  std::function<void()> watch = [&] {
    if (update_done) {
      released = true;
      return;
    }
    auto* progress = window.findChild<QProgressDialog*>();
    if (progress && !watching) {
      progress->installEventFilter(&at_hide);
      // Runs inside the dialog's setValue() for the first piece.
      QObject::connect(progress->findChild<QProgressBar*>(), &QProgressBar::valueChanged, progress, [&](int value) {
        // Reacts once, to the value 10 from the first piece, and ignores other values and nested
        // calls.
        if (value != 10 || in_update) return;
        in_update = true;
        // Keeps the UI inside the first update until the worker has sent the second piece, then
        // lets pending events through.
        wait_until([&] { return second_sent.load(); });
        settle(20);
        update_done = true;
      });
      watching = true;
    }
    QTimer::singleShot(10, watch);
  };
  QTimer::singleShot(0, watch);
  click_download(window);

  ASSERT_TRUE(update_done);
  // The second line of the label holds the figures; "20 " shows both 10-byte pieces were counted,
  // not only the first.
  const QString figures = at_hide.label.section(QLatin1Char('\n'), 1);
  EXPECT_TRUE(figures.startsWith(QStringLiteral("20 "))) << at_hide.label.toStdString();
  EXPECT_TRUE(figures.contains(QStringLiteral(" / "))) << at_hide.label.toStdString();
}

TEST(SaveDialogTest, TheSystemDialogShowsTheSettingsAndReturnsTheChoice) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  SaveDialogSettings settings;
  settings.filter = QStringLiteral("MP3文件 (*.mp3)");
  // The trailing slash is given on purpose; the folder is compared below after QDir normalises it.
  settings.initial_folder = folder.path() + QLatin1Char('/');
  settings.file_name = QStringLiteral("abc.mp3");
  const QString proposed = folder.filePath(QStringLiteral("abc.mp3"));

  struct Case {
    const char* what;
    bool accept;
  };
  static const Case kCases[] = {{"cancelled", false}, {"confirmed", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    bool seen = false;
    QStringList filters;
    QString suffix, directory;
    QStringList selected;
    bool saves = false, confirms_overwrite = false;
    int attempts = 0;
    std::function<void()> answer = [&] {
      // Polls every 10 ms for the modal QFileDialog, giving up after 3000 tries, in which case
      // seen stays false and the assert fails.
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        if (++attempts < 3000) QTimer::singleShot(10, answer);
        return;
      }
      seen = true;
      filters = dialog->nameFilters();
      suffix = dialog->defaultSuffix();
      directory = dialog->directory().absolutePath();
      selected = dialog->selectedFiles();
      saves = dialog->acceptMode() == QFileDialog::AcceptSave;
      confirms_overwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
      // QFileDialog's own accept() checks the name, as the user's OK does.
      QDialog* box = dialog;
      if (c.accept) {
        box->accept();
      } else {
        box->reject();
      }
    };
    QTimer::singleShot(0, answer);
    // Opens the real dialog through SaveDialog::system(); the timer above answers it from inside
    // its loop.
    const std::optional<QString> chosen = SaveDialog::system()->ask(nullptr, settings);

    ASSERT_TRUE(seen);
    EXPECT_EQ(filters, QStringList{QStringLiteral("MP3文件 (*.mp3)")});
    EXPECT_EQ(suffix, QStringLiteral("mp3"));
    EXPECT_TRUE(saves);
    EXPECT_TRUE(confirms_overwrite);
    EXPECT_EQ(directory, QDir(folder.path()).absolutePath());
    // The proposed name is preselected as the full path in the initial folder.
    EXPECT_EQ(selected, QStringList{proposed});
    // Accepting returns that full path; rejecting returns nullopt.
    EXPECT_EQ(chosen, c.accept ? std::optional<QString>(proposed) : std::nullopt);
  }
}

}  // namespace
}  // namespace melodrin::test
