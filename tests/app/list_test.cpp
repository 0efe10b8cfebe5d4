#include <chrono>
#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "app/ui/list_window.h"
#include "app/ui/notifier.h"
#include "app/ui/picker_window.h"
#include "app/ui/web_browser.h"
#include "tests/app/app_fixture.h"
#include "tests/app/fake_service.h"
#include "text/codepage.h"

namespace melodrin::test {
namespace {

class ListTest : public AppTest {
 protected:
  void SetUp() override { install_fake_service(server()); }

  // Opens the list as the user does: the main window's command, Ctrl+L.
  ListWindow& open_list(MainWindow& window) {
    QAction* command = nullptr;
    for (QAction* action : window.actions())
      if (action->text() == QStringLiteral("下载列表")) command = action;
    EXPECT_NE(command, nullptr);
    EXPECT_EQ(command->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    command->trigger();
    EXPECT_NE(window.list_window(), nullptr);
    ListWindow& list = *window.list_window();
    list.set_folder(m_folder.path() + QLatin1Char('/'));
    return list;
  }

  // Row i's texts: name, state, file.
  QStringList row(ListWindow& list, int i) {
    QStringList texts;
    for (int column = 0; column < 3; ++column) {
      const QTableWidgetItem* item = list.table()->item(i, column);
      texts << (item ? item->text() : QString());
    }
    return texts;
  }

  bool wait_for_notification(int timeout_ms = 90000) {
    return wait_until([&] { return !m_doubles.notifier.shown.empty(); }, timeout_ms);
  }

  QString in_folder(const QString& name) { return QDir(m_folder.path()).filePath(name); }

  std::string url(const std::string& path) { return server().http_url(path); }
};

TEST_F(ListTest, PastedShareTextAndAddressesBecomeRowsAndFilesOnDisk) {
  MainWindow& window = make_window();
  ListWindow& list = open_list(window);
  EXPECT_TRUE(list.isVisible());
  EXPECT_TRUE(list.isWindow());
  EXPECT_EQ(list.windowTitle(), QStringLiteral("下载列表"));
  EXPECT_EQ(list.focusWidget(), list.address_area());
  EXPECT_EQ(list.folder_box()->text(), m_folder.path() + QLatin1Char('/'));

  // A song of another size is there already under the first song's name.
  {
    QFile there(in_folder(QStringLiteral("List Song L01.mp3")));
    ASSERT_TRUE(there.open(QIODevice::WriteOnly));
    there.write("mine");
  }
  const QString share_link = QString::fromStdString("http://localhost:" + std::to_string(server().http_port()) +
                                                    "/song.html?id=" + kShareCode);
  const QString text = QStringLiteral("分享Lan Yu的单曲《春雨》") + share_link + QStringLiteral("\n") +
                       QString::fromStdString(url("/mixsong/L01.html") + "，" + url("/mixsong/vip.html")) +
                       QStringLiteral("\nnot an address\n") + QString::fromStdString(url("/mixsong/L01.html"));
  list.address_area()->setPlainText(text);
  // Ctrl+Return starts; once more it does not stop.
  list.activateWindow();
  const bool keys = QTest::qWaitForWindowActive(&list);
  if (keys)
    QTest::keyClick(list.address_area(), Qt::Key_Return, Qt::ControlModifier);
  else
    list.start();
  EXPECT_TRUE(list.running());
  EXPECT_TRUE(list.note()->text().contains(QStringLiteral("加入 3 首"))) << list.note()->text().toStdString();
  EXPECT_TRUE(list.note()->text().contains(QStringLiteral("1 首已在列表中")));
  EXPECT_TRUE(list.note()->text().contains(QStringLiteral("1 行没有可用的地址")));
  if (keys) QTest::keyClick(list.address_area(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(list.running());

  ASSERT_EQ(list.table()->rowCount(), 3);
  EXPECT_EQ(list.address_area()->toPlainText(), QStringLiteral("not an address"));

  ASSERT_TRUE(wait_for_notification());
  EXPECT_EQ(row(list, 0), (QStringList{QStringLiteral("List Song L20"), QStringLiteral("已保存"),
                                       QStringLiteral("List Song L20.mp3")}));
  EXPECT_EQ(row(list, 1), (QStringList{QStringLiteral("List Song L01"), QStringLiteral("已保存"),
                                       QStringLiteral("List Song L01 (2).mp3")}));
  EXPECT_EQ(row(list, 2), (QStringList{QStringLiteral("周杰伦 - 晴天"), QStringLiteral("已保存（试听片段）"),
                                       QStringLiteral("周杰伦 - 晴天 [试听].mp3")}));
  EXPECT_EQ(list.count()->text(), QStringLiteral("3/3 已完成"));

  EXPECT_EQ(file_bytes(in_folder(QStringLiteral("List Song L20.mp3"))), pattern_bytes(1020));
  EXPECT_EQ(file_bytes(in_folder(QStringLiteral("List Song L20.lrc"))), "[00:00.00]L20");
  EXPECT_EQ(file_bytes(in_folder(QStringLiteral("List Song L01 (2).mp3"))), pattern_bytes(1001));
  EXPECT_EQ(file_bytes(in_folder(QStringLiteral("List Song L01 (2).lrc"))), "[00:00.00]L01");
  EXPECT_EQ(file_bytes(in_folder(QStringLiteral("List Song L01.mp3"))), "mine");
  EXPECT_EQ(file_bytes(in_folder(QStringLiteral("周杰伦 - 晴天 [试听].mp3"))), pattern_bytes(3000));
  EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 7);

  // The songs' page shares the windows' profile, so a login there counts.
  ASSERT_NE(web_view(list.browser()), nullptr);
  EXPECT_EQ(web_view(list.browser())->page()->profile(),
            (window.browser()->ensure_view(), web_view(window.browser()))->page()->profile());

  // The page followed the share link's redirect; nobody asked it twice.
  EXPECT_EQ(server().requests_to("/song.html").size(), 1u);
  ASSERT_EQ(m_doubles.notifier.shown.size(), 1u);
  EXPECT_EQ(m_doubles.notifier.shown[0].second, QStringLiteral("已保存 3 首，其中试听片段 1 首；失败 0 首"));

  // The same songs again: each is there, nothing is written.
  list.clear_done();
  EXPECT_EQ(list.table()->rowCount(), 0);
  list.address_area()->setPlainText(QString::fromStdString(url("/mixsong/L01.html")));
  list.start();
  ASSERT_TRUE(wait_until([&] { return m_doubles.notifier.shown.size() == 2; }, 60000));
  EXPECT_EQ(row(list, 0)[1], QStringLiteral("已存在"));
  EXPECT_EQ(row(list, 0)[2], QStringLiteral("List Song L01 (2).mp3"));
  EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 7);
  if (!keys) GTEST_SKIP() << "the platform gave the list window no keyboard: Ctrl+Return was not typed";
}

TEST_F(ListTest, WhatDoesNotFitTheListStaysInTheAddressArea) {
  MainWindow& window = make_window();
  ListWindow& list = open_list(window);
  QStringList lines{QStringLiteral("no address here")};
  for (int i = 0; i < 2100; ++i) lines << QString::fromStdString(url("/mixsong/m" + std::to_string(i) + ".html"));
  lines << QStringLiteral("the last line");
  list.address_area()->setPlainText(lines.join(QLatin1Char('\n')));
  list.take_pasted();
  ASSERT_EQ(list.table()->rowCount(), 1000);
  EXPECT_EQ(list.list().rows().back().key, QStringLiteral("mixsong/m999"));
  EXPECT_TRUE(list.note()->text().contains(QStringLiteral("列表最多 1000 首，没有加入的地址留在上面")))
      << list.note()->text().toStdString();
  // The line without an address, then every song not added, in order, and the text after them.
  EXPECT_EQ(list.address_area()->toPlainText(), (QStringList{lines[0]} + lines.mid(1001)).join(QLatin1Char('\n')));
  EXPECT_FALSE(list.running());
}

TEST_F(ListTest, ThePickerAddsAListPagesSongsAndOnlyNewOnesOnTheSecondPress) {
  MainWindow& window = make_window();
  QTest::mouseClick(window.标签6(), Qt::LeftButton);
  QPointer<PickerWindow> picker = window.picker();
  ASSERT_NE(picker, nullptr);
  picker->browser()->load_address(url("/songlist/gcid_test/"));
  ASSERT_TRUE(wait_until([&] { return picker->按钮1()->isVisible(); }));
  // The playlist's address holds the song page marker: still no song.
  EXPECT_EQ(picker->按钮1()->text(), QStringLiteral("加入下载列表（10首）"));
  EXPECT_EQ(picker->按钮1()->accessibleName(), picker->按钮1()->text());
  EXPECT_EQ(picker->按钮1()->geometry(), QRect(8, 8, 184, 32));

  QTest::mouseClick(picker->按钮1(), Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return window.list_window() && window.list_window()->table()->rowCount() == 10; }));
  ListWindow& list = *window.list_window();
  list.set_folder(m_folder.path() + QLatin1Char('/'));
  EXPECT_TRUE(list.isVisible());
  EXPECT_TRUE(list.running());
  list.stop();
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(list.list().rows()[i].address.toStdString(),
              url("/mixsong/L" + QString::asprintf("%02d", i + 1).toStdString() + ".html"));
  settle(300);
  EXPECT_FALSE(picker.isNull());  // the picker stays for more

  // The page draws two more; only they are added.
  web_view(picker->browser())->page()->runJavaScript(QStringLiteral("document.getElementById('more').click()"));
  ASSERT_TRUE(wait_until([&] { return picker->按钮1()->text() == QStringLiteral("加入下载列表（12首）"); }));
  QTest::mouseClick(picker->按钮1(), Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return list.table()->rowCount() == 12; }));
  EXPECT_EQ(list.list().rows()[11].key, QStringLiteral("mixsong/L12"));
  EXPECT_TRUE(list.note()->text().contains(QStringLiteral("10 首已在列表中"))) << list.note()->text().toStdString();
  list.stop();

  // On a song page the button is the old one.
  picker->browser()->load_address(url("/mixsong/L01.html"));
  ASSERT_TRUE(wait_until([&] { return picker->按钮1()->text() == QStringLiteral("解析这首歌"); }));
  EXPECT_TRUE(picker->按钮1()->isVisible());
  // A list page without song links shows no button at all.
  picker->browser()->load_address(url("/songlist/gcid_none/"));
  ASSERT_TRUE(wait_until([&] { return m_texts.picked_page_url == url("/songlist/gcid_none/"); }));
  settle(1500);
  EXPECT_FALSE(picker->按钮1()->isVisible());

  // Closing while the list runs asks; a no keeps it, a yes hides it with its rows.
  list.start();
  int asked = 0;
  list.ask = [&](QWidget*, const QString&) { return ++asked == 2; };
  EXPECT_FALSE(list.close_requested());
  EXPECT_TRUE(list.isVisible());
  EXPECT_TRUE(list.close_requested());
  EXPECT_FALSE(list.isVisible());
  EXPECT_FALSE(list.running());
  EXPECT_EQ(list.table()->rowCount(), 12);
  // Opened again: the same list.
  window.open_download_list();
  EXPECT_EQ(window.list_window(), &list);
  EXPECT_TRUE(list.isVisible());
}

TEST_F(ListTest, APastedAlbumPageAddsItsSongsAndAPreviewIsToldInItsRow) {
  MainWindow& window = make_window();
  ListWindow& list = open_list(window);
  // Nothing to do: no run, nothing told.
  QTest::keyClick(list.address_area(), Qt::Key_Return, Qt::ControlModifier);
  list.start();
  settle(300);
  EXPECT_FALSE(list.running());
  EXPECT_TRUE(m_doubles.notifier.shown.empty());

  list.address_area()->setPlainText(QString::fromStdString(url("/album/info/77/")) + QStringLiteral(" ") +
                                    QStringLiteral("https://other.example/mixsong/L05.html"));
  list.start();
  ASSERT_TRUE(wait_for_notification());
  ASSERT_EQ(list.table()->rowCount(), 3);
  EXPECT_EQ(row(list, 0)[0], QStringLiteral("List Song L01"));
  EXPECT_EQ(row(list, 1)[1], QStringLiteral("已保存（试听片段）"));
  EXPECT_EQ(row(list, 2)[2], QStringLiteral("List Song L13.mp3"));
  EXPECT_EQ(m_doubles.notifier.shown[0].second, QStringLiteral("已保存 3 首，其中试听片段 1 首；失败 0 首"));
  // The other site is never asked.
  EXPECT_TRUE(server().requests_to("/mixsong/L05.html").empty());

  // Started again after the end: nothing waits, nothing is told.
  list.start();
  settle(300);
  EXPECT_FALSE(list.running());
  EXPECT_EQ(m_doubles.notifier.shown.size(), 1u);
  // A next run tells what it did, not what the runs before did.
  list.address_area()->setPlainText(QString::fromStdString(url("/mixsong/L04.html")));
  list.start();
  ASSERT_TRUE(wait_until([&] { return m_doubles.notifier.shown.size() == 2; }, 60000));
  EXPECT_EQ(m_doubles.notifier.shown[1].second, QStringLiteral("已保存 1 首，其中试听片段 0 首；失败 0 首"));
}

TEST_F(ListTest, AVerificationPausesTheListUntilTheSliderIsSolvedInTheListWindow) {
  MainWindow& window = make_window();
  ListWindow& list = open_list(window);
  list.address_area()->setPlainText(QString::fromStdString(
      url("/mixsong/verify.html") + "\n" + url("/mixsong/client.html") + "\n" + url("/mixsong/L02.html")));
  list.start();
  ASSERT_TRUE(wait_until([&] { return list.verification()->isVisible(); }, 60000));
  EXPECT_EQ(row(list, 0)[1], QStringLiteral("需要验证"));
  ASSERT_TRUE(wait_for_requests("/apps/verify-h5/index.html", 1));
  settle(1500);
  // Paused: no next page.
  EXPECT_TRUE(server().requests_to("/mixsong/client.html").empty());
  EXPECT_EQ(row(list, 1)[1], QStringLiteral("等待"));

  QWidget* page = web_view(list.browser())->focusProxy();
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(150, 115));
  ASSERT_TRUE(wait_for_notification());
  EXPECT_FALSE(list.verification()->isVisible());
  EXPECT_EQ(row(list, 0)[1], QStringLiteral("已保存"));
  EXPECT_EQ(row(list, 1)[1], QStringLiteral("失败：这首歌仅限酷狗客户端播放（30022）"));
  EXPECT_EQ(row(list, 2)[1], QStringLiteral("已保存"));
  EXPECT_EQ(m_doubles.notifier.shown[0].second, QStringLiteral("已保存 2 首，其中试听片段 0 首；失败 1 首"));

  // A failed row is tried again.
  list.table()->selectRow(1);
  list.retry_selected();
  EXPECT_EQ(row(list, 1)[1], QStringLiteral("等待"));
}

// While the user solves a slider in the list window, a link to another
// song in that page is not that row's song; and the verification does not
// take the keyboard from the window the user types in.
TEST_F(ListTest, AVerificationPageShowsItsOwnSongOnlyAndLeavesTheKeyboardWhereItIs) {
  MainWindow& window = make_window();
  ListWindow& list = open_list(window);
  // The user goes back to the main window to type there.
  wait_until([&] { return QApplication::activeWindow() == &list; }, 5000);
  window.activateWindow();
  const bool active = wait_until([&] { return QApplication::activeWindow() == &window; }, 5000);
  list.address_area()->setPlainText(
      QString::fromStdString(url("/mixsong/verify.html") + "\n" + url("/mixsong/L02.html")));
  list.start();
  ASSERT_TRUE(wait_until([&] { return list.verification()->isVisible(); }, 60000));
  EXPECT_EQ(row(list, 0)[1], QStringLiteral("需要验证"));
  if (active) {
    settle(300);
    EXPECT_EQ(QApplication::activeWindow(), &window);
  }

  // The user follows a link to another song inside the shown page.
  web_view(list.browser())->page()->runJavaScript(QStringLiteral("location.href = '/mixsong/L05.html'"));
  // Its page asks for its song; the program repeats nothing of it for the waiting row.
  ASSERT_TRUE(wait_until([&] { return web_view(list.browser())->page()->title() == QStringLiteral("asked L05"); }));
  settle(1500);
  EXPECT_EQ(row(list, 0)[1], QStringLiteral("需要验证"));
  EXPECT_EQ(row(list, 1)[1], QStringLiteral("等待"));
  EXPECT_FALSE(QFile::exists(in_folder(QStringLiteral("List Song L05.mp3"))));
  for (const auto& request : server().requests_to("/play/songinfo"))
    EXPECT_EQ(request.query.find("encode_album_audio_id=L05"), std::string::npos);

  // Stopped, the page goes, so nothing of it reaches a later row.
  list.stop();
  EXPECT_EQ(row(list, 0)[1], QStringLiteral("等待"));
  EXPECT_TRUE(wait_until([&] { return list.browser()->url() == QUrl(QStringLiteral("about:blank")); }));
  if (!active) GTEST_SKIP() << "the platform activates no window: the keyboard part was not checked";
}

TEST_F(ListTest, ASongPageThatNeverAsksFailsAfterItsTimeoutAndTheListGoesOn) {
  MainWindow& window = make_window();
  ListWindow& list = open_list(window);
  list.set_page_timeout(std::chrono::seconds(3));
  // An older song page, which names its song after "#", comes after them.
  list.address_area()->setPlainText(QString::fromStdString(
      url("/mixsong/silent.html") + " " + url("/mixsong/L03.html") + " " + song_page(server(), "missing")));
  list.start();
  ASSERT_TRUE(wait_for_notification());
  EXPECT_EQ(row(list, 0)[1], QStringLiteral("失败：页面在 3 秒内没有请求歌曲信息"));
  EXPECT_EQ(row(list, 1)[1], QStringLiteral("已保存"));
  EXPECT_EQ(file_bytes(in_folder(QStringLiteral("List Song L03.mp3"))), pattern_bytes(1003));
  EXPECT_EQ(row(list, 2),
            (QStringList{QStringLiteral("Title T"), QStringLiteral("已保存"), QStringLiteral("Title T.mp3")}));
}

TEST_F(ListTest, AQuitDuringADownloadLeavesNoFileBehind) {
  MainWindow& window = make_window();
  ListWindow& list = open_list(window);
  list.address_area()->setPlainText(QString::fromStdString(url("/mixsong/slow.html")));
  list.start();
  ASSERT_TRUE(wait_until([&] { return list.list().rows()[0].percent > 0; }, 60000));
  EXPECT_TRUE(row(list, 0)[1].startsWith(QStringLiteral("正在下载"))) << row(list, 0)[1].toStdString();

  // What the program does as it quits: the close neither asks nor holds the quit up.
  int asked = 0;
  list.ask = [&](QWidget*, const QString&) { return ++asked > 0; };
  EXPECT_TRUE(list.close());
  EXPECT_EQ(asked, 0);
  ASSERT_TRUE(m_workers.wait_idle(std::chrono::seconds(30)));
  settle(100);
  EXPECT_TRUE(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_EQ(row(list, 0)[1], QStringLiteral("等待"));
}

// Where the desktop has no notification service, telling returns at once
// and nothing waits for an answer. Each case runs in a child of this test
// program whose session bus does not exist, so no real bus is ever asked.
TEST(NotifierTest, WithoutASessionBusNothingWaits) {
  if (qEnvironmentVariableIsSet("MELODRIN_NOTIFIER_CHILD")) {
    Notifier::system()->notify(QStringLiteral("下载列表已完成"),
                               QStringLiteral("已保存 1 首，其中试听片段 0 首；失败 0 首"));
    std::fputs("told\n", stdout);
    std::fflush(stdout);
    return;
  }
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const QString addresses[] = {QString(), QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("no-bus"))};
  for (const QString& address : addresses) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MELODRIN_NOTIFIER_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.remove(QStringLiteral("DISPLAY"));  // no bus started for an X session either
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=NotifierTest.WithoutASessionBusNothingWaits")});
    ASSERT_TRUE(child.waitForStarted(30000));
    // A bound against a hang, far above what a call that waits for nothing takes.
    ASSERT_TRUE(child.waitForFinished(60000)) << address.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << address.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << address.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_TRUE(child.readAllStandardOutput().contains("told\n")) << address.toStdString();
  }
}

}  // namespace
}  // namespace melodrin::test
