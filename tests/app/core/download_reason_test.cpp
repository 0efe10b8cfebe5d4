/*
 * Checks that failed saves report their cause in words. An answer that is not HTTP gives a
 * transport result, with libcurl's text in brackets and no file left behind. A folder on a
 * read-only mount, and a folder without write permission, each give a reason that starts with
 * fixed words, both when save_whole writes bytes and when fetch_into_file fetches them. Root can
 * write anywhere, so under root the permission check runs in a forked child that drops to another
 * user and sends its reasons back to the parent through a pipe.
 */
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/core/download.h"
#include "app/core/engine_fetch.h"
#include "tests/http/engine_test_support.h"

namespace melodrin {
namespace {

// Fetches through wininet_download_fetch, ignoring progress and never cancelling.
DownloadResult fetch_into(const std::string& url, const QString& target) {
  return fetch_into_file(wininet_download_fetch(), url, target, [](std::uint64_t, std::int64_t) {}, [] { return false; });
}

TEST(DownloadReasonTest, AnAnswerThatIsNoHttpIsToldInWords) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Three answers that are not valid HTTP status lines.
  for (const char* reply : {"hello\r\n\r\n", "\x7f" "ELF garbage", "HTTP/1.1 abc\r\n\r\n"}) {
    SCOPED_TRACE(reply);
    const test::RawServer server(reply);
    const QString target = folder.filePath(QStringLiteral("song.mp3"));
    const DownloadResult result = fetch_into(server.url(), target);
    EXPECT_EQ(result.kind, DownloadResult::Kind::transport);
    // libcurl's own words follow in brackets.
    const QString message = result.message(target);
    EXPECT_TRUE(message.contains(QStringLiteral("原因：服务器的回答不是 HTTP 响应（"))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("）"))) << message.toStdString();
    // A failed fetch leaves no file under the target name.
    EXPECT_FALSE(QFile::exists(target));
  }
}

// Both ways of saving into the folder, a reason a line.
std::string reasons_for(const QString& folder) {
  const QString target = folder + QStringLiteral("/song.mp3");
  // save_whole returns its reason as a string, and the fetch gives its reason in detail. Both are
  // joined one to a line, so each call adds two lines.
  const QString whole = save_whole(target, QByteArray("abc"));
  const DownloadResult fetched = fetch_into(test::server().http_url("/hello"), target);
  return (whole + QLatin1Char('\n') + fetched.detail + QLatin1Char('\n')).toStdString();
}

// Every line of reasons starts with words.
void expect_words(const std::string& reasons, const QString& words, int lines) {
  // Empty parts are skipped, so a save that worked, leaving an empty reason, gives fewer lines and
  // the count check catches it.
  const QStringList each = QString::fromStdString(reasons).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_EQ(each.size(), lines) << reasons;
  for (const QString& reason : each) EXPECT_TRUE(reason.startsWith(words)) << reasons;
}

TEST(DownloadReasonTest, AFolderThatCannotBeWrittenIsToldInWords) {
  QTemporaryDir temporary;
  ASSERT_TRUE(temporary.isValid());
  const QString read_only = temporary.filePath(QStringLiteral("read-only"));
  ASSERT_TRUE(QDir().mkpath(read_only));
  const QByteArray where = QFile::encodeName(read_only);
  // Mounting needs privileges; where it fails, the read-only case is skipped and a note is
  // printed.
  if (::mount("tmpfs", where.constData(), "tmpfs", MS_RDONLY, "size=64k") == 0) {
    expect_words(reasons_for(read_only), QStringLiteral("文件系统是只读的（"), 2);
    ::umount(where.constData());
  } else {
    std::printf("note: no read-only tmpfs can be mounted here (%s): not tried\n", std::strerror(errno));
  }

  // A folder without write permission; root writes anywhere, so a child
  // process tries it as nobody.
  const QString locked = temporary.filePath(QStringLiteral("locked"));
  ASSERT_TRUE(QDir().mkpath(locked));
  // The parent temporary folder is opened for others to read and enter, so a child running as
  // another user can reach the locked folder.
  ASSERT_TRUE(QFile::setPermissions(temporary.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ReadOther | QFile::ExeOther));
  // The locked folder keeps no write permission for anyone.
  ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
  const QString no_permission = QStringLiteral("没有写入权限（");
  if (::geteuid() != 0) {
    expect_words(reasons_for(locked), no_permission, 2);
    return;
  }
  // The pipe carries the child's reasons back to the parent.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string out;
    // The group is changed first, because once the user id is dropped the process may no longer
    // change its group. If either call fails, out stays empty and the parent's line count fails.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      out = reasons_for(locked);
      // In Chinese the system words its own text, Qt some of its own in
      // English: the reason is recognised either way.
      if (std::setlocale(LC_ALL, "zh_CN.UTF-8")) out += "zh\n" + reasons_for(locked);
    }
    // _exit skips the exit handlers and buffers copied from the parent. The exit status tells
    // whether every byte reached the pipe.
    const ssize_t written = ::write(pipe_ends[1], out.data(), out.size());
    ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string out;
  char buffer[512];
  // Reading ends at end of file, which comes only because the parent closed its own write end and
  // the child has exited.
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, got);
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Two more where a Chinese locale is installed.
  const std::size_t chinese = out.find("zh\n");
  // The marker is removed before counting; where it was present, there are two more lines to
  // expect.
  if (chinese != std::string::npos) out.erase(chinese, 3);
  expect_words(out, no_permission, chinese != std::string::npos ? 4 : 2);
}

}  // namespace
}  // namespace melodrin
