/*
 * Runs one download into a file on a thread of its own, while the calling thread waits in a local
 * event loop behind a window-modal progress dialog. Byte counts go from the fetch thread through a
 * ProgressRelay to a lambda that updates the dialog. The dialog's Cancel sets an atomic flag that
 * the fetch polls. When the thread ends it queues a quit to the loop, and run() then joins it and
 * returns the result that thread wrote.
 */
#include "app/ui/download_task.h"

#include <atomic>
#include <system_error>
#include <thread>

#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QProgressDialog>

#include "app/core/progress_relay.h"

namespace melodrin {
namespace {

// One decimal, in the system locale's traditional 1024-based units, so 1536 bytes reads as 1.5 KB.
QString size_text(std::uint64_t bytes) {
  return QLocale::system().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

}  // namespace

DownloadTask::DownloadTask(DownloadFetch fetch, Text url, QString target, FinishStep finish)
    : m_fetch(std::move(fetch)), m_url(std::move(url)), m_target(std::move(target)), m_finish(std::move(finish)) {}

DownloadResult DownloadTask::run(QWidget* owner) {
  QProgressDialog dialog(owner);
  dialog.setWindowTitle(QStringLiteral("下载"));
  dialog.setCancelButtonText(QStringLiteral("取消"));
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(0);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  // A 0..0 range shows a busy bar until the first report with a known total switches it to
  // 0..1000.
  dialog.setRange(0, 0);
  dialog.setMinimumWidth(360);
  const QString name = QFileInfo(m_target).fileName();
  dialog.setLabelText(QStringLiteral("正在下载“%1”……").arg(name));

  // Set by the dialog's Cancel and by run() after the loop, and read from the fetch thread, so it
  // is atomic.
  std::atomic<bool> cancel{false};
  QObject::connect(&dialog, &QProgressDialog::canceled, [&cancel] { cancel = true; });

  ProgressRelay relay([&](std::uint64_t received, std::int64_t total) {
    if (dialog.wasCanceled()) return;
    QString figures = size_text(received);
    if (total > 0) {
      figures += QStringLiteral(" / ") + size_text(static_cast<std::uint64_t>(total));
      dialog.setRange(0, 1000);
      // Progress in thousandths: 3 MB received of 12 MB gives 250. The min keeps a count that
      // overruns the total at 1000.
      dialog.setValue(static_cast<int>(std::min<std::uint64_t>(received, total) * 1000 / total));
    }
    dialog.setLabelText(QStringLiteral("正在下载“%1”……\n%2").arg(name, figures));
  });
  auto report = [&relay](std::uint64_t received, std::int64_t total) { relay.report(received, total); };

  dialog.show();
  QEventLoop loop;
  DownloadResult result;
  std::thread fetcher;
  try {
    // Captures loop, result and cancel by reference; the join below keeps them alive until the
    // thread has ended.
    fetcher = std::thread([&] {
      // Nothing leaves this thread: a failure is told like any other.
      try {
        result = fetch_into_file(m_fetch, m_url, m_target, report, [&cancel] { return cancel.load(); }, m_finish);
      } catch (const std::exception& error) {
        result = DownloadResult();
        result.kind = DownloadResult::Kind::broken;
        result.detail = QString::fromLocal8Bit(error.what());
      } catch (...) {
        result = DownloadResult();
        result.kind = DownloadResult::Kind::broken;
      }
      // Queued, so the quit is handled by this thread's loop; posted before exec() starts, it
      // waits in the queue.
      QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
  } catch (const std::system_error& error) {
    dialog.hide();
    result.kind = DownloadResult::Kind::no_thread;
    result.detail = QString::fromLocal8Bit(error.what());
    return result;
  }
  loop.exec();
  // The loop also ends when the program quits; the fetch then stops at its
  // next callback.
  cancel = true;
  fetcher.join();
  dialog.hide();
  return result;
}

}  // namespace melodrin
