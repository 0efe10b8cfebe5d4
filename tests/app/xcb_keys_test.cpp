// Keys typed on a real X display while the web engine starts. The program
// runs on the xcb platform of an X server of the test's own, against the
// loopback fake service; keys come through XTest (xdotool) as a keyboard
// sends them. On the offscreen platform nothing of this can go wrong: there
// is no native window to lose a key to.
#include <chrono>
#include <string>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/app/fake_service.h"
#include "tests/app/x_server.h"
#include "tests/support/test_server.h"

namespace {

using melodrin::test::TestServer;
using melodrin::test::XServer;

constexpr int kStartMs = 60000;
// Generous bounds against a hang; nothing waits for a fixed time.
constexpr int kParseMs = 60000;

// The program, on the xcb platform of display.
class Program {
 public:
  Program(const QString& display, TestServer& service) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (::geteuid() == 0) environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // The user's own settings and kept login stay out of it, and untouched.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(
        QStringLiteral(MELODRIN_XCB_KEYS_HELPER),
        {QString::fromStdString(service.http_authority()), QString::fromStdString(service.https_authority()),
         QString::fromStdString(melodrin::test::fake_retry_host(service))});
  }
  ~Program() {
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
      m_process.kill();
      m_process.waitForFinished(10000);
    }
  }

  // The first line that starts with prefix, without it; skips others. Empty
  // when none came in timeout_ms, seen holding what came instead.
  QString wait_for(const QString& prefix, int timeout_ms = kParseMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      while (m_process.canReadLine()) {
        const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
        if (line.startsWith(prefix)) return line.mid(prefix.size());
        m_seen += line + QLatin1Char('\n');
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || m_process.state() == QProcess::NotRunning ||
          !m_process.waitForReadyRead(static_cast<int>(left.count())))
        if (!m_process.canReadLine()) return {};
    }
  }
  void tell(const QString& command) {
    m_process.write((command + QLatin1Char('\n')).toUtf8());
    m_process.waitForBytesWritten(5000);
  }
  const QString& seen() const { return m_seen; }

 private:
  QTemporaryDir m_home;  // its settings and data folders
  QProcess m_process;
  QString m_seen;
};

// Runs xdotool on display (scripts/install-deps installs it); true when it
// succeeded.
bool xdotool(const QString& display, const QStringList& arguments) {
  QProcess tool;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), display);
  tool.setProcessEnvironment(environment);
  tool.setProcessChannelMode(QProcess::ForwardedChannels);
  tool.start(QStringLiteral("xdotool"), arguments);
  return tool.waitForFinished(kStartMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Typed as a person types, 5 ms a key.
QStringList typed(const QString& text) {
  return {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text};
}

class XcbKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_service.start());
    melodrin::test::install_fake_service(m_service);
    ASSERT_FALSE(m_x.display().isEmpty()) << "Xvfb did not start";
  }

  TestServer m_service;
  XServer m_x;
};

// A freshly started program: the first key starts the engine. Whether the
// address is typed or pasted, it arrives whole, the parse that follows at
// once asks for that page and the boxes are filled.
TEST_F(XcbKeysTest, AnAddressGivenWhileTheEngineStartsArrivesWhole) {
  const QString address = QString::fromStdString(melodrin::test::mixsong_page(m_service, "full"));
  struct Case {
    const char* name;
    bool paste;
  };
  for (const Case& c : {Case{"typed, then Enter", false}, Case{"pasted, then Enter", true}}) {
    SCOPED_TRACE(c.name);
    m_service.clear_requests();
    Program program(m_x.display(), m_service);
    ASSERT_FALSE(program.wait_for(QStringLiteral("ready"), kStartMs).isNull()) << program.seen().toStdString();
    if (c.paste) {
      program.tell(QStringLiteral("clip ") + address);
      ASSERT_FALSE(program.wait_for(QStringLiteral("clipped")).isNull());
      ASSERT_TRUE(xdotool(m_x.display(), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("5"),
                                          QStringLiteral("ctrl+v"), QStringLiteral("Return")}));
    } else {
      ASSERT_TRUE(xdotool(m_x.display(), typed(address)));
      ASSERT_TRUE(xdotool(m_x.display(), {QStringLiteral("key"), QStringLiteral("Return")}));
    }
    EXPECT_EQ(program.wait_for(QStringLiteral("parse ")).toStdString(), address.toStdString())
        << program.seen().toStdString();
    const QString boxes = program.wait_for(QStringLiteral("boxes "));
    EXPECT_TRUE(boxes.startsWith(QStringLiteral("叶惠美|周杰伦|周杰伦 - 晴天|http"))) << boxes.toStdString() << "\n"
                                                                                      << program.seen().toStdString();
    EXPECT_EQ(m_service.requests_to("/mixsong/full.html").size(), 1u);
  }
}

// A freshly started program: the picker starts the engine while the user
// goes on typing in the main window. What was typed reaches the box, in order.
TEST_F(XcbKeysTest, TypingGoesOnWhileThePickerOpens) {
  Program program(m_x.display(), m_service);
  ASSERT_FALSE(program.wait_for(QStringLiteral("ready"), kStartMs).isNull()) << program.seen().toStdString();
  const QString address = QString::fromStdString(melodrin::test::mixsong_page(m_service, "full"));
  program.tell(QStringLiteral("picker"));
  ASSERT_TRUE(xdotool(m_x.display(), typed(address)));
  EXPECT_FALSE(program.wait_for(QStringLiteral("text ") + address).isNull()) << program.seen().toStdString();
}

}  // namespace
