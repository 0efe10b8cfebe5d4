// The picker: the service's web site in a browser of its own, with a button
// that hands the song page shown to the main window.
#pragma once

#include <vector>

#include <QTimer>

#include "app/core/list_addresses.h"
#include "app/ui/fixed_window.h"
#include "text/text.h"

class QPushButton;

namespace melodrin {

class MainWindow;
class Web浏览器;
struct AppServices;

class PickerWindow : public FixedWindow {
 public:
  static constexpr QSize kSize{927, 657};

  // Owned by main; destroys itself when closed.
  PickerWindow(MainWindow& main, AppServices& services);

  // Handlers.
  void on_url_changed(const Text& address, long frame);
  void on_new_window(int navigation_type, const Text& address);
  void on_button_clicked();
  // On a list page: the song links of the page as drawn now, counted on the button.
  void count_song_links();

  // For the tests, named as the main window's: the control's name, and
  // browser() for the browser.
  QPushButton* 按钮1() const { return m_按钮1; }
  Web浏览器* browser() const { return m_Web浏览器1; }

 private:
  MainWindow& m_main;
  AppServices& m_services;
  // Reads the page's song links; done gets them on the UI thread while the picker lives.
  void read_song_links(std::function<void(std::vector<ListAddress>)> done);
  void show_list_button(std::size_t songs);

  QPushButton* m_按钮1 = nullptr;     // "解析这首歌": shown on a song page, hands it to the main window;
                                      // on a list page "加入下载列表（N首）"
  bool m_on_list_page = false;        // the main frame shows a playlist, album, singer or ranking page
  QTimer m_count_timer;               // recounts a list page's songs while it is shown: it draws more later
  Web浏览器* m_Web浏览器1 = nullptr;  // the service's web site
};

}  // namespace melodrin
