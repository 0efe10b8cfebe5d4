// The whole road through the real web view: the fake song page issues its
// API request, the capture repeats it with the request engine, and the four
// boxes fill.
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/ui/web_browser.h"
#include "tests/app/app_fixture.h"
#include "tests/app/fake_service.h"
#include "text/codepage.h"
#include "text/search.h"
#include "text/text.h"
#include "winhttp/winhttp_request.h"

namespace melodrin::test {
namespace {

// This must stay equal to the engine's default User-Agent. Otherwise engine_requests finds nothing
// and every wait built on it times out.
constexpr const char* kEngineAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";

class CaptureTest : public AppTest {
 protected:
  // The fixture constructor runs first and has already cleared recorded requests, so the fake
  // service's routes start with empty counts.
  void SetUp() override { install_fake_service(server()); }

  // The request engine's requests, told from the browser's own by the
  // engine's default User-Agent: whether the browser's reach the server
  // depends on its certificate checks.
  std::vector<RecordedRequest> engine_requests(const std::string& path) {
    std::vector<RecordedRequest> sent;
    for (RecordedRequest& request : server().requests_to(path))
      if (request.header("User-Agent") == kEngineAgent) sent.push_back(std::move(request));
    return sent;
  }
  // The count is cumulative since the last clear_requests. That is why tests that parse in a loop
  // pass a running total rather than 1.
  bool wait_for_engine_requests(const std::string& path, std::size_t count) {
    return wait_until([&] { return engine_requests(path).size() >= count; }, 60000);
  }

  // Parses the address and waits for the worker it starts to be done.
  void parse_and_wait(MainWindow& window, const std::string& address, std::size_t api_requests) {
    window.编辑框1()->setText(QString::fromStdString(address));
    // An ASSERT in these helpers returns only from the helper, so the calling test keeps running
    // after a failed wait.
    QTest::mouseClick(window.按钮_开始解析(), Qt::LeftButton);
    // Right after the click, and before any reply, the window must still have its large size and
    // show the parsing label.
    ASSERT_EQ(window.frameGeometry().size(), QSize(877, 480));
    ASSERT_TRUE(window.标签_解析()->isVisible());
    ASSERT_TRUE(wait_for_engine_requests("/yy/index.php", api_requests));
    // The label going hidden is the sign that the worker's reply has been applied to the window.
    ASSERT_TRUE(wait_until([&] { return !window.标签_解析()->isVisible(); }));
  }

  // Parses a page of the current shape and waits until its reply is shown:
  // the fields with the label hidden, or a hint in the label.
  void parse_current_and_wait(MainWindow& window, const std::string& id, std::size_t api_requests) {
    window.编辑框1()->setText(QString::fromStdString(mixsong_page(server(), id)));
    QTest::mouseClick(window.按钮_开始解析(), Qt::LeftButton);
    ASSERT_EQ(window.标签_解析()->text(), kParsing);
    ASSERT_TRUE(wait_for_engine_requests("/play/songinfo", api_requests));
    // Refusal replies leave the label visible with a hint in it, so the wait also ends when the
    // text stops being kParsing.
    ASSERT_TRUE(wait_until([&] { return !window.标签_解析()->isVisible() || window.标签_解析()->text() != kParsing; }));
  }

  // The label's text must equal this string exactly, %D included.
  const QString kParsing = QStringLiteral("正在解析中，请稍等%D...");

  std::vector<QString> boxes(MainWindow& window) {
    // The order is album, author, audio name, download address, and every expected vector in the
    // tests follows it.
    return {window.编辑框_album_name()->text(), window.编辑框_author_name()->text(),
            window.编辑框_audio_name()->text(), window.编辑框_下载地址()->text()};
  }
};

TEST_F(CaptureTest, ASongPageFillsTheBoxesAndTheWindowTurnsCompact) {
  MainWindow& window = make_window();
  parse_and_wait(window, song_page(server(), "full"), 1);

  // For the "full" reply, the download address is this plain-HTTP path of 4096 bytes.
  const std::string audio = server().http_url("/bytes?n=4096");
  EXPECT_EQ(boxes(window), (std::vector<QString>{QStringLiteral("Album A"), QStringLiteral("Singer S"),
                                                  QStringLiteral("Singer S - Title T"), QString::fromStdString(audio)}));
  // A filled reply switches the window to this smaller frame.
  EXPECT_EQ(window.frameGeometry().size(), QSize(412, 272));

  // The page's picture, stylesheet and document went through the browser.
  EXPECT_FALSE(server().requests_to("/static/cover.png").empty());
  EXPECT_FALSE(server().requests_to("/static/page.css").empty());

  // Only the page's GET to the prefix was captured: its POST and its GET of
  // another path never reach the server from the request engine.
  const Text expected_url = "https://" + server().https_authority() +
                            "/yy/index.php?r=play/getdata&callback=jQuery19&hash=full&mid=1&signature=0f3c";
  // The captured address must match the page's GET exactly, including the order of the query
  // parameters.
  EXPECT_EQ(m_texts.captured_api_url, expected_url);
  // This gives the page's POST and its other GET time to arrive, so the checks that they are
  // absent mean something.
  settle(300);
  const auto api = engine_requests("/yy/index.php");
  ASSERT_EQ(api.size(), 1u);
  EXPECT_TRUE(engine_requests("/yy/other.php").empty());
  EXPECT_EQ(api[0].method, "GET");
  EXPECT_EQ(api[0].query, "r=play/getdata&callback=jQuery19&hash=full&mid=1&signature=0f3c");
  EXPECT_TRUE(api[0].body.empty());

  // The worker repeats it with the engine's default header block and nothing else.
  server().clear_requests();
  WinHttpArgs bare;
  bare.url = expected_url;
  winhttp_request(bare);
  const auto reference = engine_requests("/yy/index.php");
  ASSERT_EQ(reference.size(), 1u);
  // Equal blocks show that the worker added, dropped and reordered no header compared with a
  // request that sets only the URL.
  EXPECT_EQ(api[0].header_block, reference[0].header_block);
  struct Line {
    const char* name;
    const char* value;
  };
  static const Line kDefaults[] = {
      {"User-Agent", kEngineAgent},
      {"Accept", "text/html, application/xhtml+xml, */*"},
      {"Accept-Encoding", "gbk, GB2312"},
      {"Accept-Language", "zh-cn"},
      {"Cache-Control", "no-cache"},
  };
  // Each default line is also checked by name, so a failure reports the header concerned through
  // SCOPED_TRACE.
  for (const Line& line : kDefaults) {
    SCOPED_TRACE(line.name);
    EXPECT_EQ(api[0].header(line.name), line.value);
  }
  // This request has no Cookie or Referer, unlike the current-API request in the test below, which
  // carries both.
  EXPECT_FALSE(api[0].has_header("Cookie"));
  EXPECT_FALSE(api[0].has_header("Referer"));
}

TEST_F(CaptureTest, TheReplyShapesAsTheWorkerReadsThem) {
  const QString old = QStringLiteral("old");
  const QString audio = QString::fromStdString(server().http_url("/bytes?n=4096"));
  struct Case {
    const char* hash;
    std::vector<QString> shown;
  };
  const Case cases[] = {
      {"fullwidth", {QStringLiteral("ABC123!"), QStringLiteral("周杰伦"), QStringLiteral("Title"), audio}},
      {"paren", {QStringLiteral("ab"), QStringLiteral("x"), QStringLiteral("t"), audio}},
      {"missing", {QStringLiteral("Album A"), QString(), QStringLiteral("Title T"), audio}},
      {"cut", {QString(), QString(), QString(), QString()}},
      // No document at all: the boxes keep what they had.
      {"nojsonp", {old, old, old, old}},
  };
  MainWindow& window = make_window();
  std::size_t api_requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hash);
    // Presetting "old" tells a box the reply left alone apart from one it cleared, as in the "cut"
    // case.
    for (QLineEdit* box : {window.编辑框_album_name(), window.编辑框_author_name(), window.编辑框_audio_name(),
                           window.编辑框_下载地址()})
      box->setText(old);
    // Only the fragment changes: the page asks again on hashchange.
    parse_and_wait(window, song_page(server(), c.hash), ++api_requests);
    EXPECT_EQ(boxes(window), c.shown);
    // Every case turns the window compact, including "nojsonp", whose boxes keep their old text.
    EXPECT_EQ(window.frameGeometry().size(), QSize(412, 272));
  }
}

TEST_F(CaptureTest, TwoRequestsOfThePageStartTwoWorkers) {
  MainWindow& window = make_window();
  window.编辑框1()->setText(QString::fromStdString(server().http_url("/song/twice#hash=full")));
  QTest::mouseClick(window.按钮_开始解析(), Qt::LeftButton);
  ASSERT_TRUE(wait_for_engine_requests("/yy/index.php", 2));
  // Both workers must be idle before the last capture and the album box are read.
  ASSERT_TRUE(m_workers.wait_idle(std::chrono::seconds(60)));
  ASSERT_TRUE(wait_until([&] { return !window.标签_解析()->isVisible(); }));

  std::vector<std::string> signatures;
  for (const RecordedRequest& request : engine_requests("/yy/index.php"))
    signatures.push_back(request.query.substr(request.query.rfind('=') + 1));
  // Sorting makes the check independent of the order in which the two repeats reach the server.
  std::sort(signatures.begin(), signatures.end());
  EXPECT_EQ(signatures, (std::vector<std::string>{"first", "second"}));
  // The second capture is the one that stays in captured_api_url.
  EXPECT_TRUE(m_texts.captured_api_url.ends_with("signature=second"));
  EXPECT_EQ(window.编辑框_album_name()->text(), QStringLiteral("Album A"));
}

TEST_F(CaptureTest, TheCurrentApiFillsTheBoxesWithTheBrowsersCookiesAndReferer) {
  MainWindow& window = make_window();
  parse_current_and_wait(window, "full", 1);

  // Sent as raw UTF-8 under "charset=utf-8".
  EXPECT_EQ(boxes(window), (std::vector<QString>{QStringLiteral("叶惠美"), QStringLiteral("周杰伦"),
                                                  QStringLiteral("周杰伦 - 晴天"),
                                                  QString::fromStdString(server().http_url("/bytes?n=4096"))}));
  EXPECT_EQ(window.frameGeometry().size(), QSize(412, 272));
  EXPECT_FALSE(window.标签_解析()->isVisible());
  // The captured address must lie under the configured songinfo prefix.
  EXPECT_TRUE(starts_with(m_texts.captured_api_url, m_services.endpoints.songinfo_prefix()));

  const auto api = engine_requests("/play/songinfo");
  ASSERT_EQ(api.size(), 1u);
  EXPECT_EQ(api[0].method, "GET");
  // The page's signed address, repeated exactly.
  EXPECT_EQ("https://" + server().https_authority() + api[0].target, m_texts.captured_api_url);
  // Only the prefix is checked because clienttime changes from run to run.
  EXPECT_TRUE(starts_with(api[0].query, "srcappid=2919&clientver=20000&clienttime="));
  // -1 means the run of parameters was not found anywhere in the query.
  EXPECT_NE(find_folded(api[0].query, "&mid=mid-full&uuid=mid-full&dfid=dfid-full&appid=1014&platid=4&"
                                      "encode_album_audio_id=full&token=&userid=0&signature="),
            -1);
  // One Cookie line with the API host's cookies only, set by the page's
  // script: its cookie for its own path stays behind.
  std::vector<std::string> cookie_lines;
  // Every Cookie line is gathered whatever the case of its name, so a second Cookie line would
  // show up as a second entry.
  for (const auto& [name, value] : api[0].headers)
    if (compare(name, "Cookie", false) == 0) cookie_lines.push_back(value);
  EXPECT_EQ(cookie_lines, std::vector<std::string>{"kg_mid=mid-full; kg_dfid=dfid-full"});
  // The Referer is the address of the song page that issued the request.
  EXPECT_EQ(api[0].header("Referer"), mixsong_page(server(), "full"));

  // Nothing else of the default header block changes.
  std::string others;
  for (const std::string& line : split(api[0].header_block, "\r\n"))
    if (!starts_with(line, "Cookie: ") && !starts_with(line, "Referer: ")) others += line + "\r\n";
  server().clear_requests();
  WinHttpArgs bare;
  bare.url = m_texts.captured_api_url;
  winhttp_request(bare);
  const auto reference = engine_requests("/play/songinfo");
  ASSERT_EQ(reference.size(), 1u);
  EXPECT_EQ(others, reference[0].header_block + "\r\n");
}

TEST_F(CaptureTest, ARefusalIsToldAndTheWindowStaysExpandedWithTheBoxesKept) {
  struct Case {
    const char* id;
    const char* err_code;
  };
  static const Case kCases[] = {
      {"anonymous", "20010"},  // the page set no kg_mid
      {"verify", "30020"},
  };
  const QString old = QStringLiteral("old");
  MainWindow& window = make_window();
  std::size_t api_requests = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    for (QLineEdit* box : {window.编辑框_album_name(), window.编辑框_author_name(), window.编辑框_audio_name(),
                           window.编辑框_下载地址()})
      box->setText(old);
    // A hint of the last case gives way to the usual text at once.
    parse_current_and_wait(window, c.id, ++api_requests);
    QLabel* hint = window.标签_解析();
    EXPECT_TRUE(hint->text().contains(QString::fromUtf8(c.err_code))) << hint->text().toStdString();
    EXPECT_TRUE(hint->text().contains(QStringLiteral("验证")));
    EXPECT_TRUE(hint->isVisible());
    // The hint must fit within the label's width and must not overlap 标签6.
    EXPECT_LE(hint->fontMetrics().horizontalAdvance(hint->text()), hint->width());
    EXPECT_FALSE(hint->geometry().intersects(window.标签6()->geometry()));
    EXPECT_EQ(boxes(window), (std::vector<QString>{old, old, old, old}));
    // On a refusal the window keeps its large frame and shows the browser wholly inside it, so the
    // page remains reachable.
    EXPECT_EQ(window.frameGeometry().size(), QSize(877, 480));
    const QRect page = window.browser()->geometry();
    EXPECT_TRUE(QRect(QPoint(0, 0), window.size()).contains(page));
    EXPECT_TRUE(window.browser()->isVisible());
  }
  // The first request recorded is the one from the "anonymous" case, because nothing has been
  // cleared since then.
  EXPECT_FALSE(engine_requests("/play/songinfo").front().has_header("Cookie"));

  // After the page's verification the next parse shows the song.
  parse_current_and_wait(window, "full", ++api_requests);
  EXPECT_EQ(window.编辑框_album_name()->text(), QStringLiteral("叶惠美"));
  EXPECT_EQ(window.frameGeometry().size(), QSize(412, 272));
  // A successful parse hides the label again, restores its parsing text and returns it to this
  // exact rectangle.
  EXPECT_EQ(window.标签_解析()->text(), kParsing);
  EXPECT_EQ(window.标签_解析()->geometry(), QRect(8, 40, 200, 24));
}

TEST_F(CaptureTest, ASongWithoutPlayUrlSaysSoOnDownload) {
  MainWindow& window = make_window();
  parse_current_and_wait(window, "paid", 1);
  EXPECT_EQ(window.编辑框_audio_name()->text(), QStringLiteral("周杰伦 - 晴天"));
  EXPECT_TRUE(window.编辑框_下载地址()->text().isEmpty());
  EXPECT_FALSE(window.标签_解析()->isVisible());

  m_save_dialog.answer = m_folder.filePath(QStringLiteral("song.mp3"));
  QTest::mouseClick(window.按钮1(), Qt::LeftButton);
  // With no address the save dialog is never opened, and a single warning is shown instead.
  EXPECT_TRUE(m_save_dialog.asked.empty());
  ASSERT_EQ(m_messages.shown.size(), 1u);
  EXPECT_EQ(m_messages.shown[0].kind, "warning");
  EXPECT_EQ(m_messages.shown[0].text, QStringLiteral("这首歌没有提供可下载的地址（可能是付费或受保护的歌曲）。"));

  // A song that had an address, emptied by the user, gets the usual message.
  SongReply with_address;
  with_address.kind = SongReply::Kind::fields;
  with_address.fields = {"A", "S", "S - T", "http://127.0.0.1:1/a.mp3"};
  // The reply is applied directly, without going through the web page, to set up a song that does
  // have an address.
  window.apply_song_reply(with_address);
  window.编辑框_下载地址()->clear();
  QTest::mouseClick(window.按钮1(), Qt::LeftButton);
  ASSERT_EQ(m_messages.shown.size(), 2u);
  // A box the user emptied gets a different message from a song that never had an address.
  EXPECT_NE(m_messages.shown[1].text, m_messages.shown[0].text);
  EXPECT_TRUE(m_save_dialog.asked.empty());
}

TEST_F(CaptureTest, ThePickersBrowserCapturesNothing) {
  MainWindow& window = make_window();
  window.open_picker();
  ASSERT_NE(window.picker(), nullptr);
  window.picker()->browser()->load_address(song_page(server(), "full"));
  // The title shows the page's script has run its request, yet the picker's browser must capture
  // nothing.
  ASSERT_TRUE(wait_until([&] { return web_view(window.picker()->browser())->title() == QStringLiteral("asked full"); }));
  // This gives a capture, if one happened, time to show up before the checks.
  settle(300);
  EXPECT_TRUE(m_texts.captured_api_url.empty());
  EXPECT_TRUE(engine_requests("/yy/index.php").empty());
}

TEST_F(CaptureTest, APreviewIsToldAndSavedAsOneUntilTheUserLogsInInThePage) {
  MainWindow& window = make_window();
  parse_current_and_wait(window, "vip", 1);
  QLabel* label = window.标签_解析();
  EXPECT_EQ(window.编辑框_audio_name()->text(), QStringLiteral("周杰伦 - 晴天"));
  EXPECT_EQ(window.frameGeometry().size(), QSize(412, 272));
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->text(), QStringLiteral("仅能下载试听片段，登录后可获取完整歌曲"));
  EXPECT_TRUE(label->toolTip().contains(QStringLiteral("约 60 秒"))) << label->toolTip().toStdString();
  EXPECT_TRUE(label->toolTip().contains(QStringLiteral("登录")));
  EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
  EXPECT_FALSE(label->geometry().intersects(window.标签6()->geometry()));

  // The clip's own length counts, not the song's filesize.
  const QString clip = m_folder.filePath(QStringLiteral("clip.mp3"));
  m_save_dialog.answer = clip;
  QTest::mouseClick(window.按钮1(), Qt::LeftButton);
  ASSERT_EQ(m_save_dialog.asked.size(), 1u);
  // The preview's suggested file name carries the " [试听]" suffix that the full song's name lacks.
  EXPECT_EQ(m_save_dialog.asked[0].file_name, QStringLiteral("周杰伦 - 晴天 [试听].mp3"));
  ASSERT_EQ(m_messages.shown.size(), 1u);
  EXPECT_EQ(m_messages.shown[0].text, QStringLiteral("下载完成！！！\n注意：这只是试听片段，不是完整歌曲。"));
  EXPECT_EQ(file_bytes(clip), pattern_bytes(3000));

  // Logged in inside the page, the next parse gets the whole song: the
  // page's own request carries the token, the repeat the login cookie.
  QWebEnginePage* page = web_view(window.browser())->page();
  page->runJavaScript(QStringLiteral("document.getElementById('login').click()"));
  ASSERT_TRUE(wait_until([&] { return page->title() == QStringLiteral("logged in"); }));
  // 2 is the running total of /play/songinfo repeats: the preview and the logged-in parse.
  parse_current_and_wait(window, "vip", 2);
  EXPECT_FALSE(label->isVisible());
  EXPECT_EQ(label->text(), kParsing);
  const RecordedRequest repeat = engine_requests("/play/songinfo").back();
  // The token reaches the query through the page's own request, and the login cookie reaches the
  // repeat through the browser's cookies.
  EXPECT_NE(find_folded(repeat.query, Text("&token=") + kLoginToken + "&userid=778&"), -1);
  EXPECT_NE(find_folded(repeat.header("Cookie"), Text("KuGoo=KugooID=778&t=") + kLoginToken), -1);

  const QString whole = m_folder.filePath(QStringLiteral("whole.mp3"));
  m_save_dialog.answer = whole;
  QTest::mouseClick(window.按钮1(), Qt::LeftButton);
  ASSERT_EQ(m_save_dialog.asked.size(), 2u);
  EXPECT_EQ(m_save_dialog.asked[1].file_name, QStringLiteral("周杰伦 - 晴天.mp3"));
  ASSERT_EQ(m_messages.shown.size(), 2u);
  EXPECT_EQ(m_messages.shown[1].text, QStringLiteral("下载完成！！！"));
  EXPECT_EQ(file_bytes(whole), pattern_bytes(4096));
}

TEST_F(CaptureTest, AfterTheSliderInItsFrameThePagesOwnRequestFillsTheBoxes) {
  MainWindow& window = make_window();
  parse_current_and_wait(window, "verify", 1);
  EXPECT_TRUE(window.标签_解析()->text().contains(QStringLiteral("30020")));
  // This waits on the browser's own requests, so the verification page is known to have loaded.
  ASSERT_TRUE(wait_for_requests("/apps/verify-h5/index.html", 1));
  // This gives the frame time to lay out before the click.
  settle(500);

  // The user slides in the frame, which sits 40 pixels down the page.
  QWidget* page = web_view(window.browser())->focusProxy();
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(150, 115));
  ASSERT_TRUE(wait_for_requests("/apps/verify-h5/pass", 1));
  // The second repeat comes from the page's own request after it passed verification, not from
  // another click on parse.
  ASSERT_TRUE(wait_for_engine_requests("/play/songinfo", 2));
  ASSERT_TRUE(wait_until([&] { return !window.标签_解析()->isVisible(); }));
  EXPECT_EQ(window.编辑框_album_name()->text(), QStringLiteral("叶惠美"));
  EXPECT_EQ(window.frameGeometry().size(), QSize(412, 272));
}

TEST_F(CaptureTest, TheRetryHostIsCapturedWhenTheApiHostFails) {
  MainWindow& window = make_window();
  // Served from localhost, so that its cookies go to both API hosts, as the
  // service's cookies for its whole domain do.
  window.编辑框1()->setText(
      QString::fromStdString("http://localhost:" + std::to_string(server().http_port()) + "/mixsong/retry.html"));
  QTest::mouseClick(window.按钮_开始解析(), Qt::LeftButton);
  ASSERT_TRUE(wait_for_engine_requests("/play/songinfo", 2));
  ASSERT_TRUE(wait_until([&] { return window.编辑框_album_name()->text() == QStringLiteral("叶惠美"); }));
  // Waiting for the workers and handling events lets the final capture settle before it is read.
  ASSERT_TRUE(m_workers.wait_idle(std::chrono::seconds(30)));
  settle(100);
  EXPECT_TRUE(starts_with(m_texts.captured_api_url, "https://" + fake_retry_host(server()) + "/play/songinfo?"));
  // The last repeat went to the retry host, as its Host header shows.
  EXPECT_EQ(engine_requests("/play/songinfo").back().header("Host"), fake_retry_host(server()));
  EXPECT_EQ(window.frameGeometry().size(), QSize(412, 272));
  EXPECT_FALSE(window.标签_解析()->isVisible());
}

TEST_F(CaptureTest, ASongForTheClientOnlySaysSo) {
  MainWindow& window = make_window();
  parse_current_and_wait(window, "client", 1);
  EXPECT_EQ(window.标签_解析()->text(), QStringLiteral("这首歌仅限酷狗客户端播放（30022）"));
  // A song limited to the client is not told as a refusal that asks the user to verify.
  EXPECT_FALSE(window.标签_解析()->text().contains(QStringLiteral("验证")));
  EXPECT_LE(window.标签_解析()->fontMetrics().horizontalAdvance(window.标签_解析()->text()),
            window.标签_解析()->width());
}

TEST_F(CaptureTest, NamesBeyondGbkAreShownAndSavedAsTheServiceWroteThem) {
  const QString album = QString::fromUtf8(kWorldAlbumName);
  const QString author = QString::fromUtf8(kWorldAuthorName);
  const QString audio_name = QString::fromUtf8(kWorldAudioName);
  MainWindow& window = make_window();
  std::size_t api_requests = 0;
  for (const char* id : {"world", "world-escaped"}) {
    SCOPED_TRACE(id);
    // The download address box is not cleared, so only the three name boxes show that each parse
    // filled them again.
    for (QLineEdit* box : {window.编辑框_album_name(), window.编辑框_author_name(), window.编辑框_audio_name()})
      box->clear();
    parse_current_and_wait(window, id, ++api_requests);
    EXPECT_EQ(window.编辑框_album_name()->text(), album);
    EXPECT_EQ(window.编辑框_author_name()->text(), author);
    EXPECT_EQ(window.编辑框_audio_name()->text(), audio_name);

    m_save_dialog.answer = m_folder.filePath(audio_name + QStringLiteral(".mp3"));
    QTest::mouseClick(window.按钮1(), Qt::LeftButton);
    EXPECT_EQ(m_save_dialog.asked.back().file_name, audio_name + QStringLiteral(".mp3"));
    EXPECT_EQ(m_messages.shown.back().text, QStringLiteral("下载完成！！！"));
    // True only if the saved file could be opened.
    EXPECT_TRUE(file_bytes(*m_save_dialog.answer));
    // The lyrics beside it, in UTF-8, CR LF and ");" as they came.
    EXPECT_EQ(file_bytes(m_folder.filePath(audio_name + QStringLiteral(".lrc"))), std::string(kWorldLyrics));
    // Both cases write the same .lrc name, so removing it makes the second case prove its own
    // write.
    QFile::remove(m_folder.filePath(audio_name + QStringLiteral(".lrc")));
  }
}

}  // namespace
}  // namespace melodrin::test
