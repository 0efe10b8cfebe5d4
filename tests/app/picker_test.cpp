/*
 * Tests the window used to pick a song from the main window. It checks the window's fixed, centred
 * frame and the off-the-record browser profile it shares with the main window's browser. It checks
 * that its hand-over button follows the address last reported, that frame navigations and
 * script-opened windows neither change that address nor add windows, and that the button passes
 * the song to the main window before the picker goes. SetUp serves a small set of local pages.
 * Each test opens the picker by clicking 标签6, drives it with load_address, and waits on
 * m_texts.picked_page_url or the view's current URL.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "app/ui/picker_window.h"
#include "app/ui/web_browser.h"
#include "tests/app/app_fixture.h"
#include "text/codepage.h"

namespace melodrin::test {
namespace {

class PickerTest : public AppTest {
 protected:
  void SetUp() override {
    // The upper-case copies of the song paths are served so the button cases can expect /SONG/ and
    // /MIXSONG/ not to count as song pages.
    server().serve("/song/1.html", "text/html", "<html><body>song one</body></html>");
    server().serve("/list.html", "text/html", "<html><body><a href='/song/1.html'>one</a></body></html>");
    // Opens /song/3.html through window.open once loaded; NewWindowsLoadInThePickerItself expects
    // it to replace the picker's own page.
    server().serve("/popup.html", "text/html",
                   "<html><body><script>addEventListener('load', function () {"
                   "  window.open('/song/3.html'); });</script></body></html>");
    server().serve("/song/3.html", "text/html", "<html><body>song three</body></html>");
    server().serve("/frames.html", "text/html", "<html><body><iframe src='/song/1.html'></iframe></body></html>");
    server().serve("/SONG/4.html", "text/html", "<html><body>capitals</body></html>");
    server().serve("/mixsong/5.html", "text/html", "<html><body>song five</body></html>");
    server().serve("/MIXSONG/6.html", "text/html", "<html><body>capitals</body></html>");
    // A song page whose promotion frame moves on by itself, next to a
    // verification frame from another host.
    server().serve("/mixsong/7.html", "text/html",
                   "<html><body>song seven<iframe src='/promo/a.html'></iframe>"
                   "<iframe src='http://localhost:" + std::to_string(server().http_port()) +
                       "/apps/verify-h5/index.html'></iframe></body></html>");
    // Navigates itself to /promo/b.html 100 ms after loading, so a frame moves on after the song
    // page has already been reported.
    server().serve("/promo/a.html", "text/html",
                   "<html><body><script>setTimeout(function () { location.href = '/promo/b.html'; }, 100);"
                   "</script></body></html>");
    server().serve("/promo/b.html", "text/html", "<html><body>more</body></html>");
    server().serve("/apps/verify-h5/index.html", "text/html", "<html><body>slider</body></html>");
  }

  // Clicking 标签6 is what creates or raises the picker; the reference returned is the main window's
  // own picker.
  PickerWindow& open_picker(MainWindow& window) {
    QTest::mouseClick(window.标签6(), Qt::LeftButton);
    EXPECT_NE(window.picker(), nullptr);
    return *window.picker();
  }

  // The view's url() follows every navigation, unlike requestedUrl(), so it shows where
  // script-opened pages ended up.
  QString shown_url(PickerWindow& picker) { return web_view(picker.browser())->url().toString(); }
};

TEST_F(PickerTest, OpensOnTheHomePageWithTheButtonHidden) {
  MainWindow& window = make_window();
  PickerWindow& picker = open_picker(window);
  EXPECT_EQ(picker.windowTitle(), QStringLiteral("酷狗音乐 - 挑选音乐"));
  // The frame size includes the decorations; the browser inside it is 920 by 632 at the client
  // origin.
  EXPECT_EQ(picker.frameGeometry().size(), QSize(927, 657));
  // The main window's frame: fixed, no maximize box, centered.
  EXPECT_EQ(picker.minimumSize(), picker.maximumSize());
  EXPECT_FALSE(picker.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(picker.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(picker.isWindow());
  // A tolerance of 2 pixels covers rounding: half of the odd width 927 is 463.5, so centres can
  // differ by one pixel on each axis.
  const QPoint off_center = picker.frameGeometry().center() - picker.screen()->availableGeometry().center();
  EXPECT_LE(off_center.manhattanLength(), 2);
  EXPECT_TRUE(picker.isVisible());
  // Owned by the main window yet a separate top-level window, as isWindow() above requires.
  EXPECT_EQ(picker.parentWidget(), &window);
  EXPECT_EQ(picker.browser()->geometry(), QRect(0, 0, 920, 632));
  EXPECT_EQ(picker.按钮1()->geometry(), QRect(8, 8, 184, 32));
  EXPECT_EQ(picker.按钮1()->text(), QStringLiteral("解析这首歌"));
  EXPECT_FALSE(picker.按钮1()->isVisible());
  // requestedUrl() is the address asked for, whether or not that load succeeded.
  EXPECT_EQ(web_view(picker.browser())->page()->requestedUrl().toString().toStdString(),
            m_services.endpoints.home_page());
  // One profile for both browsers, kept off the record.
  QWebEngineProfile* profile = web_view(picker.browser())->page()->profile();
  // The comma expression makes the main window's view exist before its profile is read.
  EXPECT_EQ(profile, (window.browser()->ensure_view(), web_view(window.browser()))->page()->profile());
  EXPECT_TRUE(profile->isOffTheRecord());
  EXPECT_EQ(profile->httpCacheType(), QWebEngineProfile::MemoryHttpCache);
  EXPECT_EQ(profile->persistentCookiesPolicy(), QWebEngineProfile::NoPersistentCookies);

  // A second click raises the same picker; the main window stays usable.
  QTest::mouseClick(window.标签6(), Qt::LeftButton);
  EXPECT_EQ(window.picker(), &picker);
  // Parsing while the picker is open must still work and leave the main window at its 877 by 480
  // frame.
  window.编辑框1()->setText(QStringLiteral("x"));
  window.parse();
  EXPECT_EQ(window.frameGeometry().size(), QSize(877, 480));
}

TEST_F(PickerTest, TheButtonFollowsTheLastReportedAddress) {
  MainWindow& window = make_window();
  PickerWindow& picker = open_picker(window);
  struct Case {
    std::string target;
    bool button;
    std::string picked;  // "" : the address itself
  };
  const Case cases[] = {
      {"/song/1.html", true, ""},
      {"/list.html", false, ""},
      {"/song/1.html#again", true, ""},
      {"/SONG/4.html", false, ""},
      // Song pages at their current addresses.
      {"/mixsong/5.html", true, ""},
      {"/MIXSONG/6.html", false, ""},
      // A frame's song page is not the page shown.
      {"/frames.html", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string address = server().http_url(c.target);
    // For example, the target "/list.html" with an empty picked expects the full served URL of
    // /list.html as the reported address.
    const std::string picked = c.picked.empty() ? address : c.picked;
    picker.browser()->load_address(address);
    // Waiting for the report before reading the button makes the check follow that report; on
    // timeout the last reported address is printed.
    ASSERT_TRUE(wait_until([&] { return m_texts.picked_page_url == picked; })) << m_texts.picked_page_url;
    EXPECT_EQ(picker.按钮1()->isVisible(), c.button);
  }
}

TEST_F(PickerTest, FramesNavigatingInsideASongPageChangeNothing) {
  MainWindow& window = make_window();
  QPointer<PickerWindow> picker = &open_picker(window);
  const std::string song = server().http_url("/mixsong/7.html");
  picker->browser()->load_address(song);
  // Both frames must have loaded, and the 300 ms settle lets any late address report arrive before
  // the address is checked.
  ASSERT_TRUE(wait_for_requests("/promo/b.html", 1));
  ASSERT_TRUE(wait_for_requests("/apps/verify-h5/index.html", 1));
  settle(300);
  EXPECT_EQ(m_texts.picked_page_url, song);
  EXPECT_TRUE(picker->按钮1()->isVisible());

  // The click copies the song address into 编辑框1; afterwards the picker is destroyed, which the
  // QPointer turns into null.
  QTest::mouseClick(picker->按钮1(), Qt::LeftButton);
  EXPECT_EQ(window.编辑框1()->text().toStdString(), song);
  ASSERT_TRUE(wait_until([&] { return picker.isNull(); }));
}

TEST_F(PickerTest, NewWindowsLoadInThePickerItself) {
  MainWindow& window = make_window();
  PickerWindow& picker = open_picker(window);
  // A snapshot of the top-level windows; an equal count afterwards shows that the script's
  // window.open made no new window.
  const QWidgetList windows_before = QApplication::topLevelWidgets();
  picker.browser()->load_address(server().http_url("/popup.html"));
  // The page opens /song/3.html in a new window by script once loaded.
  ASSERT_TRUE(wait_until([&] { return shown_url(picker).endsWith(QStringLiteral("/song/3.html")); }));
  EXPECT_TRUE(picker.按钮1()->isVisible());
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windows_before.size());
}

TEST_F(PickerTest, TheButtonHandsTheSongToTheMainWindowAndCloses) {
  MainWindow& window = make_window();
  QPointer<PickerWindow> picker = &open_picker(window);
  const std::string song = server().http_url("/song/1.html");
  picker->browser()->load_address(song);
  ASSERT_TRUE(wait_until([&] { return picker->按钮1()->isVisible(); }));
  // Cleared so the later wait for /song/1.html counts only a request made after the hand-over.
  server().clear_requests();

  QTest::mouseClick(picker->按钮1(), Qt::LeftButton);
  // The closing waits until the handler has returned.
  ASSERT_FALSE(picker.isNull());
  EXPECT_EQ(window.编辑框1()->text().toStdString(), song);
  EXPECT_EQ(window.frameGeometry().size(), QSize(877, 480));
  EXPECT_TRUE(window.标签_解析()->isVisible());
  // The shell double must have recorded exactly one opened entry from the hand-over.
  EXPECT_EQ(m_shell.opened.size(), 1u);
  ASSERT_TRUE(wait_until([&] { return picker.isNull(); }));
  EXPECT_TRUE(wait_for_requests("/song/1.html", 1));
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace melodrin::test
