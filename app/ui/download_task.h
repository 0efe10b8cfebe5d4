// One download into a file, run from a window: the fetch runs on a thread
// of its own while a modal progress dialog shows bytes and total and offers
// Cancel, and the windows keep painting.
#pragma once

#include <QString>

#include "app/core/download.h"
#include "text/text.h"

class QWidget;

namespace melodrin {

class DownloadTask {
 public:
  // finish: run on the complete file before it takes its name; none by default.
  DownloadTask(DownloadFetch fetch, Text url, QString target, FinishStep finish = {});

  // Blocks in a local event loop until the fetch has ended.
  DownloadResult run(QWidget* owner);

 private:
  DownloadFetch m_fetch;
  Text m_url;
  QString m_target;
  FinishStep m_finish;
};

}  // namespace melodrin
