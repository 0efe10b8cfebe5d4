// What every desktop program does: Enter, Tab, a dropped link, names for
// screen readers, and texts that fit their controls at any scale.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QUrl>

#include "app/ui/picker_window.h"
#include "app/ui/web_browser.h"
#include "tests/app/app_fixture.h"

namespace melodrin::test {
namespace {

// Asks Qt's accessibility layer for the widget's Name text; a widget without an interface gives an
// empty name.
QString accessible_name(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face ? face->text(QAccessible::Name) : QString();
}

// Shared helpers for comparing how a parse starts, sending external drops, and checking focus,
// names and text fit.
class HabitsTest : public AppTest {
 protected:
  // What a parse leaves behind, to compare one way of starting it with another.
  struct Outcome {
    // How many messages the window showed, from m_messages.
    std::size_t warnings;
    // The window's outer size: kCompact before a parse, kExpanded once a parse has started.
    QSize outer;
    bool parsing_shown;
    // How many times the shell opened something, from m_shell.
    std::size_t announcements;
    bool operator==(const Outcome&) const = default;
  };

  // The four values are compared as one, so a difference in any of them fails the test.
  Outcome outcome(MainWindow& window) const {
    return {m_messages.shown.size(), window.frameGeometry().size(), window.标签_解析()->isVisible(),
            m_shell.opened.size()};
  }

  // Clears the recorded messages and shell openings before making a window, so counts from an
  // earlier case do not carry over.
  MainWindow& fresh_window() {
    m_messages.shown.clear();
    m_shell.opened.clear();
    return make_window();
  }

  // A drag from another program over target, then the drop; true when the
  // drop was taken.
  static bool drop_on(QWidget* target, const QMimeData& data, Qt::DropAction* action = nullptr) {
    // Drops at the widget's centre with all three actions offered, so the test sees which action
    // the widget picks.
    const QPoint at = target->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused enter event means no drop would follow, so none is sent.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    if (action) *action = drop.dropAction();
    return drop.isAccepted();
  }
};

// Compares three ways of starting a parse, first with an empty box and then with an address.
TEST_F(HabitsTest, EnterInTheAddressBoxParsesExactlyAsTheButtonDoes) {
  struct Way {
    const char* what;
    std::function<void(MainWindow&)> start;
  };
  const Way ways[] = {
      {"click", [](MainWindow& w) { QTest::mouseClick(w.按钮_开始解析(), Qt::LeftButton); }},
      {"return", [](MainWindow& w) { QTest::keyClick(w.编辑框1(), Qt::Key_Return); }},
      {"enter", [](MainWindow& w) { QTest::keyClick(w.编辑框1(), Qt::Key_Enter); }},
  };
  // The click runs first for each state, so its outcome is the baseline the two keys must match.
  for (const bool empty : {true, false}) {
    std::optional<Outcome> by_click;
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.what) + (empty ? ", empty box" : ", an address"));
      MainWindow& window = fresh_window();
      const std::string path = std::string("/page-by-") + way.what;
      if (!empty) window.编辑框1()->setText(QString::fromStdString(server().http_url(path)));
      way.start(window);
      if (!by_click) by_click = outcome(window);
      EXPECT_EQ(outcome(window), *by_click);
      // An empty box gives exactly one warning and an address none.
      EXPECT_EQ(outcome(window).warnings, empty ? 1u : 0u);
      // Each way uses its own path, so a request seen here comes from that way and not an earlier
      // one.
      if (!empty) EXPECT_TRUE(wait_for_requests(path, 1));
    }
  }

  // Enter anywhere else starts nothing.
  MainWindow& window = fresh_window();
  // Text is present, so if a parse started, the outcome would no longer be compact with no
  // warnings.
  window.编辑框1()->setText(QStringLiteral("typed"));
  for (QWidget* other : {static_cast<QWidget*>(window.编辑框_album_name()), static_cast<QWidget*>(window.编辑框_下载地址())})
    QTest::keyClick(other, Qt::Key_Return);
  EXPECT_EQ(outcome(window), (Outcome{0, MainWindow::kCompact, false, 0}));
}

// Each case runs on every target, each in a fresh window with prior text in the address box.
TEST_F(HabitsTest, ADroppedLinkGoesIntoTheAddressBoxAndIsParsed) {
  const QString page = QString::fromStdString(server().http_url("/song/dropped"));
  struct Case {
    const char* what;
    std::vector<QUrl> urls;
    QString text;
    QString parsed;  // empty: the drop is refused
  };
  const Case cases[] = {
      // A browser's address bar gives both forms.
      {"uri list and text", {QUrl(page)}, page, page},
      {"uri list only", {QUrl(page)}, QString(), page},
      {"a file before the link", {QUrl::fromLocalFile("/tmp/a.mp3"), QUrl(page)}, QString(), page},
      {"text only, first line trimmed", {}, QStringLiteral("  ") + page + QStringLiteral(" \nsecond line"), page},
      {"a local file", {QUrl::fromLocalFile("/tmp/a.mp3")}, QStringLiteral("/tmp/a.mp3"), QString()},
      {"blank text", {}, QStringLiteral(" \n"), QString()},
  };
  struct Target {
    const char* what;
    QWidget* (*pick)(MainWindow&);
  };
  const Target targets[] = {
      {"window", [](MainWindow& w) -> QWidget* { return &w; }},
      {"a label, which passes it on", [](MainWindow& w) -> QWidget* { return w.findChild<QLabel*>("标签1"); }},
      {"the group box", [](MainWindow& w) -> QWidget* { return w.findChild<QGroupBox*>("分组框1"); }},
      {"the address box, which is replaced", [](MainWindow& w) -> QWidget* { return w.编辑框1(); }},
      {"a result box", [](MainWindow& w) -> QWidget* { return w.编辑框_audio_name(); }},
  };
  // Set once the page's request is seen, so later cases skip the wait.
  bool loaded = false;
  for (const Target& target : targets) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(target.what) + ": " + c.what);
      MainWindow& window = fresh_window();
      window.编辑框1()->setText(QStringLiteral("typed before"));
      QMimeData data;
      // Only the forms the case names are set; a null text means no text form at all, unlike the
      // blank text case.
      if (!c.urls.empty()) data.setUrls(QList<QUrl>(c.urls.begin(), c.urls.end()));
      if (!c.text.isNull()) data.setText(c.text);
      Qt::DropAction action = Qt::IgnoreAction;
      const bool taken = drop_on(target.pick(window), data, &action);

      // An empty parsed value marks a refused drop: nothing starts, whichever target got it.
      if (c.parsed.isEmpty()) {
        // Refused on the window; a box takes text as it always did, but no parse starts.
        EXPECT_EQ(outcome(window), (Outcome{0, MainWindow::kCompact, false, 0}));
        // A box other than the address box may still take the text, but the address box keeps its
        // old text.
        if (target.pick(window) != window.编辑框1())
          EXPECT_EQ(window.编辑框1()->text(), QStringLiteral("typed before"));
        // Only the window itself is required to refuse; the boxes may accept text.
        if (target.pick(window) == &window) EXPECT_FALSE(taken);
        continue;
      }
      // Every accepted drop must fill the address box with the parsed link, leave the result box
      // empty and start exactly one parse that opens one thing.
      EXPECT_TRUE(taken);
      // Never a move: the browser must not delete what was dragged.
      EXPECT_EQ(action, Qt::CopyAction);
      EXPECT_EQ(window.编辑框1()->text(), c.parsed);
      EXPECT_EQ(window.编辑框_audio_name()->text(), QString());
      EXPECT_EQ(outcome(window), (Outcome{0, MainWindow::kExpanded, true, 1}));
      // Once is enough to see the page load, while its window lives.
      if (!loaded) loaded = wait_for_requests("/song/dropped", 1);
      EXPECT_TRUE(loaded);
    }
  }
}

// The download box keeps the dropped text as its own value and starts no parse.
TEST_F(HabitsTest, TheDownloadBoxKeepsADroppedAddressAsItsText) {
  MainWindow& window = fresh_window();
  QMimeData data;
  data.setText(QStringLiteral("https://webfs.example/a.mp3"));
  EXPECT_TRUE(drop_on(window.编辑框_下载地址(), data));
  EXPECT_EQ(window.编辑框_下载地址()->text(), QStringLiteral("https://webfs.example/a.mp3"));
  EXPECT_EQ(window.编辑框1()->text(), QString());
  EXPECT_EQ(outcome(window), (Outcome{0, MainWindow::kCompact, false, 0}));
}

// The window must be active, or focus and Tab keys would not move through its widgets.
TEST_F(HabitsTest, TabWalksTheControlsInTheOrderOfTheTable) {
  MainWindow& window = fresh_window();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const std::vector<QWidget*> order = {
      window.编辑框1(),          window.按钮_开始解析(),    window.标签6(),
      window.编辑框_album_name(), window.编辑框_author_name(), window.编辑框_audio_name(),
      window.编辑框_下载地址(),   window.按钮1(),            window.选择框1(),
  };
  window.编辑框1()->setFocus(Qt::OtherFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), window.编辑框1());
  // Round and round: the browser beyond the compact window's edge is passed by.
  for (std::size_t step = 1; step <= 2 * order.size(); ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Indices wrap: after the ninth Tab, 9 % 9 is 0, back at 编辑框1, and the loop goes round twice.
    EXPECT_EQ(QApplication::focusWidget(), order[step % order.size()]) << "after Tab " << step;
  }
  for (std::size_t step = 1; step <= order.size(); ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // Backwards from 编辑框1: step 1 gives index 8, 选择框1, and step 9 gives 0, 编辑框1 again.
    EXPECT_EQ(QApplication::focusWidget(), order[(order.size() - step) % order.size()])
        << "after Shift+Tab " << step;
  }
}

// Enter, Return and Space on the focused label open the picker; other keys do not, and none of
// them starts a parse.
TEST_F(HabitsTest, TheFocusedPickerLinkOpensThePickerWithEnterOrSpace) {
  struct Case {
    Qt::Key key;
    bool opens;
  };
  for (const Case c : {Case{Qt::Key_Return, true}, Case{Qt::Key_Enter, true}, Case{Qt::Key_Space, true},
                       Case{Qt::Key_A, false}, Case{Qt::Key_Escape, false}}) {
    SCOPED_TRACE(c.key);
    MainWindow& window = fresh_window();
    QLabel* link = window.标签6();
    // The label must take Tab focus, or no key could reach it.
    EXPECT_TRUE(link->focusPolicy() & Qt::TabFocus);
    link->setFocus(Qt::TabFocusReason);
    QTest::keyClick(link, c.key);
    EXPECT_EQ(window.picker() != nullptr, c.opens);
    EXPECT_EQ(outcome(window), (Outcome{0, MainWindow::kCompact, false, 0}));
  }
}

TEST_F(HabitsTest, ScreenReadersCanNameEveryControlOfBothWindows) {
  MainWindow& window = fresh_window();
  window.open_picker();
  PickerWindow* picker = window.picker();
  ASSERT_NE(picker, nullptr);
  // A main-frame URL change makes the picker show its button, which then has a name to check.
  picker->on_url_changed("http://example.test/song/1", Web浏览器::kMainFrame);  // shows its button

  struct Case {
    QWidget* widget;
    const char* name;
  };
  const Case cases[] = {
      {&window, "Melodrin By：Tovrelin"},
      {window.编辑框1(), "请输入音乐播放地址"},
      {window.按钮_开始解析(), "点击解析"},
      {window.标签6(), "点击挑选音乐"},
      {window.编辑框_album_name(), "音乐专辑"},
      {window.编辑框_author_name(), "歌手名称"},
      {window.编辑框_audio_name(), "歌曲名称"},
      {window.编辑框_下载地址(), "下载地址"},
      {window.按钮1(), "开始下载"},
      {window.选择框1(), "以桌面为下载路径"},
      {window.browser(), "歌曲页面"},
      {picker, "酷狗音乐 - 挑选音乐"},
      {picker->按钮1(), "解析这首歌"},
      {picker->browser(), "酷狗音乐网站"},
  };
  // Names are compared as UTF-8 texts, character for character.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accessible_name(c.widget), QString::fromUtf8(c.name));
  }
}

// Fonts sized in pixels grow with the layout under QT_SCALE_FACTOR or a
// screen's scaling; a text that fits at 100% then fits at every scale.
TEST_F(HabitsTest, EveryTextFitsItsControlInPixelSizedFonts) {
  // Checks each text against the space its control gives, then the parse label's hint texts, then
  // the picker.
  MainWindow& window = fresh_window();
  // The 4000-pixel box is large enough that the text's width and height are measured rather than
  // clipped. extra_width adds the style's own space, such as margins or the indicator, on top of
  // the text.
  auto check = [](QWidget* widget, const QString& text, int extra_width) {
    SCOPED_TRACE(widget->objectName().toStdString() + ": " + text.toStdString());
    EXPECT_GT(widget->font().pixelSize(), 0) << "a font in points does not scale with the layout";
    const QFontMetrics metrics(widget->font());
    const QRect needed = metrics.boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignLeft | Qt::AlignTop, text);
    EXPECT_LE(needed.width() + extra_width, widget->contentsRect().width());
    // One pixel above the ascent must fit, so a single line is never cut at the top.
    EXPECT_LE(metrics.ascent() + 1, widget->contentsRect().height());
    if (text.contains(QLatin1Char('\n'))) EXPECT_LE(needed.height(), widget->contentsRect().height());
  };
  // Empty labels are skipped; buttons, check boxes and group boxes are always checked.
  auto check_all = [&](QWidget* window_of) {
    for (QLabel* label : window_of->findChildren<QLabel*>())
      if (!label->text().isEmpty()) check(label, label->text(), 0);
    for (QPushButton* button : window_of->findChildren<QPushButton*>())
      check(button, button->text(), 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button));
    for (QCheckBox* box : window_of->findChildren<QCheckBox*>())
      check(box, box->text(),
            box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box));
    // A fixed 16 pixels beside the group title.
    for (QGroupBox* group : window_of->findChildren<QGroupBox*>()) check(group, group->title(), 16);
  };
  check_all(&window);

  // The hints that take the parse label's place.
  SongReply refused;
  // The empty code is included to show the label's text when a refusal carries no code.
  refused.kind = SongReply::Kind::refused;
  for (const char* code : {"", "20010", "30022"}) {
    refused.err_code = code;
    window.apply_song_reply(refused);
    check(window.标签_解析(), window.标签_解析()->text(), 0);
  }
  // A 60-second preview reply sets the label's preview hint, which must also fit.
  SongReply preview;
  preview.kind = SongReply::Kind::fields;
  preview.preview = true;
  preview.preview_seconds = 60;
  window.apply_song_reply(preview);
  check(window.标签_解析(), window.标签_解析()->text(), 0);

  // The picker is opened and its widgets are checked the same way.
  window.open_picker();
  ASSERT_NE(window.picker(), nullptr);
  check_all(window.picker());
}

}  // namespace
}  // namespace melodrin::test
