#include "app/ui/picker_window.h"

#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

#include "app/browser/browser_backend.h"
#include "app/core/app_texts.h"
#include "app/ui/app_services.h"
#include "app/ui/browser_engine.h"
#include "app/ui/list_window.h"
#include "app/ui/main_window.h"
#include "app/ui/web_browser.h"
#include "text/codepage.h"
#include "text/search.h"

namespace melodrin {

PickerWindow::PickerWindow(MainWindow& main, AppServices& services)
    : FixedWindow(&main, kSize), m_main(main), m_services(services) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("酷狗音乐 - 挑选音乐"));

  m_Web浏览器1 = new Web浏览器(*m_services.engine, this, m_services.endpoints.home_page());
  m_Web浏览器1->setObjectName(QStringLiteral("Web浏览器1"));
  m_Web浏览器1->setGeometry(0, 0, 920, 632);
  m_Web浏览器1->setAccessibleName(QStringLiteral("酷狗音乐网站"));
  m_Web浏览器1->on_url_changed([this](const Text& address, long frame) { on_url_changed(address, frame); });
  m_Web浏览器1->on_new_window(
      [this](int navigation_type, const Text& address) { on_new_window(navigation_type, address); });

  // Above the browser, so that it shows over the page.
  m_按钮1 = new QPushButton(QStringLiteral("解析这首歌"), this);
  m_按钮1->setObjectName(QStringLiteral("按钮1"));
  m_按钮1->setGeometry(8, 8, 184, 32);
  m_按钮1->hide();
  QObject::connect(m_按钮1, &QPushButton::clicked, this, [this] { on_button_clicked(); });
  m_按钮1->setAccessibleName(m_按钮1->text());
  m_count_timer.setInterval(1000);
  QObject::connect(&m_count_timer, &QTimer::timeout, this, [this] { count_song_links(); });
}

void PickerWindow::on_url_changed(const Text& address, long frame) {
  // A promotion or verification frame navigating inside a song page is not
  // the page the user looks at.
  if (frame != Web浏览器::kMainFrame) return;
  const Endpoints& hosts = m_services.endpoints;
  ListAddress page;
  // A playlist's address holds the song page marker too, but it is no song.
  m_on_list_page = classify_address(to_qstring(address), hosts, page) && page.kind == ListAddress::Kind::list_page;
  m_services.texts->picked_page_url = address;
  if (m_on_list_page) {
    m_按钮1->hide();  // until its songs are counted
    m_count_timer.start();
    return;
  }
  m_count_timer.stop();
  m_按钮1->setText(QStringLiteral("解析这首歌"));
  m_按钮1->setAccessibleName(m_按钮1->text());
  m_按钮1->setVisible(find_folded(address, hosts.song_marker()) != -1 ||
                      find_folded(address, hosts.mixsong_marker()) != -1);
}

void PickerWindow::read_song_links(std::function<void(std::vector<ListAddress>)> done) {
  BrowserBackend* backend = m_services.engine->backend();
  if (!backend || !m_Web浏览器1->view()) return;
  backend->read_links(m_Web浏览器1->view(), [picker = QPointer<PickerWindow>(this), done](QStringList links) {
    if (!picker || !picker->m_on_list_page) return;
    done(song_links(links, picker->m_services.endpoints));
  });
}

void PickerWindow::show_list_button(std::size_t songs) {
  m_按钮1->setText(QStringLiteral("加入下载列表（%1首）").arg(songs));
  m_按钮1->setAccessibleName(m_按钮1->text());
  m_按钮1->setVisible(songs > 0);
}

void PickerWindow::count_song_links() {
  read_song_links([this](std::vector<ListAddress> songs) { show_list_button(songs.size()); });
}

void PickerWindow::on_new_window(int, const Text& address) { m_Web浏览器1->load_address(address); }

void PickerWindow::on_button_clicked() {
  if (m_on_list_page) {
    // The page as it is now: the user may draw more and press again.
    read_song_links([this](std::vector<ListAddress> songs) {
      show_list_button(songs.size());
      ListWindow& list = m_main.download_list();
      list.add_songs(songs);
      list.open();
      if (!list.running()) list.run();
    });
    return;
  }
  m_main.编辑框1()->setText(to_qstring(m_services.texts->picked_page_url));
  m_main.parse();
  // Closed once this handler has returned, never from inside it.
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

}  // namespace melodrin
