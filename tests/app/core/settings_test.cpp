/*
 * Checks Settings, three choices kept in an INI file under the user's config folder: the login
 * keep flag, the tag write flag and the list folder. The SettingsTest fixture points HOME and the
 * XDG folders at a temporary directory and puts them back afterwards. read_with_stderr reads the
 * settings while catching what they print to standard error, so each test can check both the
 * values and the single line told about a bad file. The cookie domain derived from a service host
 * is checked too.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/core/settings.h"

namespace melodrin {
namespace {

// The user's folders point into a temporary one, never at the real home.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    // Unset variables come back null, which TearDown uses to unset them again; the name list here
    // and in TearDown must keep the same order, since m_saved is read by position.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) m_saved.push_back(qgetenv(name));
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
  }
  void TearDown() override {
    int i = 0;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      if (m_saved[i].isNull())
        qunsetenv(name);
      else
        qputenv(name, m_saved[i]);
      ++i;
    }
  }

  // Where Settings::default_path is expected to land, given XDG_CONFIG_HOME.
  QString conf() const { return m_home.filePath("config/melodrin/melodrin.conf"); }
  void write_conf(const QByteArray& text) {
    // The folder is made first, since the file's parent may not exist yet.
    QDir().mkpath(QFileInfo(conf()).absolutePath());
    QFile file(conf());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QByteArray conf_text() const {
    QFile file(conf());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Reads the settings with standard error caught.
  std::string read_with_stderr(Settings& out) {
    // Output buffered from before goes out now, so it does not land in the log.
    std::fflush(stderr);
    const QString log = m_home.filePath("stderr.txt");
    // freopen closes the stream's descriptor, so a copy is kept to put standard error back.
    const int old_fd = dup(fileno(stderr));
    FILE* redirected = std::freopen(QFile::encodeName(log).constData(), "w", stderr);
    EXPECT_NE(redirected, nullptr);
    // Constructing Settings reads the file and prints any complaint; the assignment hands the
    // fresh values to the caller.
    out = Settings();
    // Flushed before the descriptor is restored, so everything printed reaches the log.
    std::fflush(stderr);
    dup2(old_fd, fileno(stderr));
    close(old_fd);
    QFile file(log);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  }

  QTemporaryDir m_home;
  std::vector<QByteArray> m_saved;
};

TEST(ServiceCookieDomainTest, IsTheWebHostWithoutItsFirstLabel) {
  const std::pair<const char*, const char*> cases[] = {
      {"www.kugou.com", "kugou.com"},  {"WWW.KuGou.com:443", "kugou.com"}, {"kugou.com", "kugou.com"},
      {"127.0.0.1:8080", "127.0.0.1"}, {"localhost", "localhost"},         {"a.b.example.co", "b.example.co"},
  };
  // The host is lower-cased and loses its port; a name of three or more labels loses its first
  // label, while a two-label name, a single name and a numeric address stay whole.
  for (const auto& [host, domain] : cases) EXPECT_EQ(service_cookie_domain(QString::fromUtf8(host)), domain) << host;
}

TEST_F(SettingsTest, TheUsersFoldersAreHonoured) {
  EXPECT_EQ(Settings::default_path(), conf());
  EXPECT_EQ(Settings::browser_profile_path(), m_home.filePath("data/melodrin/browser"));
  EXPECT_EQ(Settings().path(), conf());
}

TEST_F(SettingsTest, WithoutAFileTheDefaultsHoldAndNothingIsWritten) {
  Settings settings;
  std::string told = read_with_stderr(settings);
  EXPECT_NE(told.find("using the default settings"), std::string::npos) << told;
  EXPECT_FALSE(settings.keep_login());
  EXPECT_FALSE(settings.write_tags());
  EXPECT_EQ(settings.list_folder(), QString());
  // Setting what holds already is no change.
  EXPECT_TRUE(settings.set_keep_login(false));
  EXPECT_TRUE(settings.set_write_tags(false));
  EXPECT_TRUE(settings.set_list_folder(QString()));
  // Setters that change nothing create neither the config nor the data folder.
  EXPECT_FALSE(QFileInfo::exists(m_home.filePath("config")));
  EXPECT_FALSE(QFileInfo::exists(m_home.filePath("data")));
}

TEST_F(SettingsTest, AChangeIsWrittenAndReadBack) {
  {
    Settings settings;
    ASSERT_TRUE(settings.set_keep_login(true));
    ASSERT_TRUE(settings.set_write_tags(true));
    // The comma and the non-ASCII letters must survive the round trip as one value.
    ASSERT_TRUE(settings.set_list_folder(QStringLiteral("/home/u/音乐/a,b")));
  }
  const QByteArray text = conf_text();
  EXPECT_TRUE(text.contains("[login]\nkeep=true")) << text.toStdString();
  EXPECT_TRUE(text.contains("[tags]\nwrite=true")) << text.toStdString();
  Settings again;
  EXPECT_TRUE(again.keep_login());
  EXPECT_TRUE(again.write_tags());
  EXPECT_EQ(again.list_folder(), QStringLiteral("/home/u/音乐/a,b"));
  // Changing one value leaves the others in the file, as the two fresh reads show.
  ASSERT_TRUE(again.set_keep_login(false));
  EXPECT_FALSE(Settings().keep_login());
  EXPECT_TRUE(Settings().write_tags());
}

TEST_F(SettingsTest, BadFilesAndValuesGiveTheDefaultsAndALine) {
  struct Case {
    const char* what;
    QByteArray text;
    bool keep, tags;
    QString folder;
    bool complains;
  };
  // Each complaint is one line. A wrong value resets only its own key, as keep=yes beside a good
  // write shows, while a line that is no key, or bytes that are no INI, give every default. TRUE
  // counts as true but yes and 1 do not, and a folder must be an absolute path given as plain
  // text.
  const Case cases[] = {
      {"set by hand", "[login]\nkeep=true\n[tags]\nwrite=TRUE\n[list]\nfolder=/tmp/x\n", true, true, "/tmp/x", false},
      {"an empty file", "", false, false, "", false},
      {"words for a flag", "[login]\nkeep=yes\n[tags]\nwrite=true\n", false, true, "", true},
      {"a number for a flag", "[login]\nkeep=1\n", false, false, "", true},
      {"a list for a flag", "[tags]\nwrite=true, false\n", false, false, "", true},
      {"a relative folder", "[list]\nfolder=music\n", false, false, "", true},
      {"a byte array for a folder", "[list]\nfolder=@ByteArray(/tmp)\n", false, false, "", true},
      {"a folder with a comma", "[list]\nfolder=/tmp/a,b\n", false, false, "/tmp/a,b", false},
      {"binary garbage", QByteArray("\x00\xff\xfe[[[\n=\n\x01", 10), false, false, "", true},
      {"no INI at all", "<html><body>not settings</body></html>\n", false, false, "", true},
      {"keys among prose", "[login]\nkeep=true\nthis is no key\n", false, false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_conf(c.text);
    Settings settings;
    const std::string told = read_with_stderr(settings);
    EXPECT_EQ(settings.keep_login(), c.keep);
    EXPECT_EQ(settings.write_tags(), c.tags);
    EXPECT_EQ(settings.list_folder(), c.folder);
    // An empty file and a file set by hand raise no complaint, so only the marked cases check the
    // text.
    if (c.complains) {
      EXPECT_NE(told.find("melodrin: "), std::string::npos) << told;
      EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    }
  }
}

TEST_F(SettingsTest, OnlyAFileThatIsNoSettingsFileIsWrittenAnew) {
  write_conf("<html><body>not settings</body></html>\n");
  {
    Settings settings;
    read_with_stderr(settings);
    ASSERT_TRUE(settings.set_write_tags(true));
  }
  // Writing one value over a file that is no INI replaces the file whole.
  EXPECT_FALSE(conf_text().contains("html")) << conf_text().toStdString();
  EXPECT_TRUE(Settings().write_tags());
  // A file of ours keeps what the user set by hand.
  write_conf("[list]\nfolder=/tmp/x\n");
  // Over a file of ours only the changed key is written; the folder set by hand stays.
  ASSERT_TRUE(Settings().set_keep_login(true));
  const Settings again;
  EXPECT_TRUE(again.keep_login());
  EXPECT_EQ(again.list_folder(), QStringLiteral("/tmp/x"));
}

TEST_F(SettingsTest, AnUnreadableFileOrAFolderInItsPlaceIsTold) {
  QDir().mkpath(conf());  // a folder where the file should be
  Settings settings;
  std::string told = read_with_stderr(settings);
  EXPECT_FALSE(settings.keep_login());
  EXPECT_NE(told.find("cannot be read"), std::string::npos) << told;
  // The choice holds for the run; it cannot be kept.
  EXPECT_FALSE(settings.set_write_tags(true));
  // The setter reports failure and last_error says why, but the value still changes in memory.
  EXPECT_TRUE(settings.write_tags());
  EXPECT_FALSE(settings.last_error().isEmpty());

  // The folder must go before a file can take its place.
  QDir(conf()).removeRecursively();
  write_conf("[login]\nkeep=true\n");
  // Only the owner's write bit is left, so reading fails for any user but root.
  QFile::setPermissions(conf(), QFileDevice::WriteOwner);
  if (QFileInfo(conf()).isReadable()) GTEST_SKIP() << "root reads every file";
  told = read_with_stderr(settings);
  // The keep=true in the unreadable file is not taken.
  EXPECT_FALSE(settings.keep_login());
  EXPECT_NE(told.find("cannot be read"), std::string::npos) << told;
}

}  // namespace
}  // namespace melodrin
