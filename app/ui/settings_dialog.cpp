/*
 * Builds the settings dialog with two check boxes and a login row. Each change is written straight
 * to Settings, and a failed save or a needed restart is reported in the notice label. A timer
 * calls refresh() every 300 ms, so the login label and the log-out button follow cookies set by
 * any page while the dialog is open. Switching keep-login takes one of several paths, chosen by
 * whether the browser engine has started and which profile it already uses.
 */
#include "app/ui/settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/settings.h"
#include "app/ui/browser_engine.h"

namespace melodrin {

SettingsDialog::SettingsDialog(Settings& settings, BrowserEngine& engine, QString domain, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_engine(engine), m_domain(std::move(domain)) {
  setWindowTitle(QStringLiteral("设置"));
  auto* layout = new QVBoxLayout(this);

  auto* login = new QGroupBox(QStringLiteral("登录"), this);
  auto* login_layout = new QVBoxLayout(login);
  m_keep_login = new QCheckBox(QStringLiteral("保持登录（下次启动时仍然登录）"), login);
  m_keep_login->setChecked(m_settings.keep_login());
  m_keep_login->setToolTip(
      QStringLiteral("网页的登录保存在“%1”。").arg(QDir::toNativeSeparators(Settings::browser_profile_path())));
  login_layout->addWidget(m_keep_login);
  auto* state_row = new QHBoxLayout;
  m_login_state = new QLabel(login);
  m_log_out = new QPushButton(QStringLiteral("退出登录"), login);
  state_row->addWidget(m_login_state, 1);
  state_row->addWidget(m_log_out);
  login_layout->addLayout(state_row);
  layout->addWidget(login);

  auto* download = new QGroupBox(QStringLiteral("下载"), this);
  auto* download_layout = new QVBoxLayout(download);
  m_write_tags = new QCheckBox(QStringLiteral("写入歌曲信息和封面（标题、歌手、专辑、封面、歌词）"), download);
  m_write_tags->setChecked(m_settings.write_tags());
  download_layout->addWidget(m_write_tags);
  layout->addWidget(download);

  m_notice = new QLabel(this);
  m_notice->setWordWrap(true);
  m_notice->hide();
  layout->addWidget(m_notice);

  auto* where = new QLabel(QStringLiteral("设置文件：%1").arg(QDir::toNativeSeparators(m_settings.path())), this);
  where->setTextInteractionFlags(Qt::TextSelectableByMouse);
  where->setWordWrap(true);
  QFont small = where->font();
  // The settings path is drawn at 90% of the default size, e.g. 10 pt becomes 9 pt.
  small.setPointSizeF(small.pointSizeF() * 0.9);
  where->setFont(small);
  layout->addWidget(where);

  auto* buttons = new QDialogButtonBox(this);
  // RejectRole makes the only button close through rejected and reject(), the same as Escape.
  buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  setMinimumWidth(420);

  connect(m_keep_login, &QCheckBox::clicked, this, [this](bool keep) { on_keep_login_clicked(keep); });
  connect(m_write_tags, &QCheckBox::clicked, this, [this](bool write) { on_write_tags_clicked(write); });
  connect(m_log_out, &QPushButton::clicked, this, [this] { log_out(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // A login in a page may come while the dialog is open.
  m_refresh = new QTimer(this);
  m_refresh->setInterval(300);
  connect(m_refresh, &QTimer::timeout, this, [this] { refresh(); });
  m_refresh->start();
  // Run once now so the label is not blank for the first 300 ms.
  refresh();
}

void SettingsDialog::refresh() {
  // Logged in means the engine holds the kLoginCookie cookie for m_domain.
  const bool logged_in = m_engine.has_cookie(m_domain, kLoginCookie);
  m_login_state->setText(logged_in ? QStringLiteral("酷狗账号：已登录") : QStringLiteral("酷狗账号：未登录"));
  m_log_out->setEnabled(logged_in);
}

void SettingsDialog::tell(const QString& text) {
  m_notice->setText(text);
  m_notice->setVisible(!text.isEmpty());
}

void SettingsDialog::on_keep_login_clicked(bool keep) {
  QString told;
  // A failed save puts its message in told, but the profile handling below still runs and appends
  // its own note after it.
  if (!m_settings.set_keep_login(keep)) told = QStringLiteral("设置没有保存：%1").arg(m_settings.last_error());
  const QString folder = Settings::browser_profile_path();
  const bool started = m_engine.backend() != nullptr;
  // A non-empty profile folder in use means the running browsers keep their login on disk.
  const bool kept_now = !m_engine.profile_folder_in_use().isEmpty();
  if (!started) {
    // Nothing holds the profile yet: the first browser takes the new one.
    m_engine.set_profile_folder(keep ? folder : QString());
    if (!keep) QDir(folder).removeRecursively();
  } else if (keep == kept_now) {
    m_engine.remove_profile_folder_at_end(false);
  } else if (keep) {
    told += QStringLiteral("需要重新启动 Melodrin 才能保持登录：网页打开时无法更换浏览器配置。");
  } else {
    // The login goes now; the folder once the browsers let go of it.
    m_engine.delete_cookies(m_domain);
    m_engine.remove_profile_folder_at_end(true);
    told += QStringLiteral("已退出登录。保存的登录将在 Melodrin 退出时删除；需要重新启动才能改回不保存的浏览器配置。");
  }
  tell(told);
  refresh();
}

void SettingsDialog::on_write_tags_clicked(bool write) {
  // An empty text hides the notice, so a successful save clears an earlier message.
  tell(m_settings.set_write_tags(write) ? QString() : QStringLiteral("设置没有保存：%1").arg(m_settings.last_error()));
}

void SettingsDialog::log_out() {
  // Only the cookies go; the profile folder and the keep-login setting stay as they are.
  m_engine.delete_cookies(m_domain);
  refresh();
}

}  // namespace melodrin
