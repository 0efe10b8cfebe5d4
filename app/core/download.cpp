#include "app/core/download.h"

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include "text/codepage.h"

namespace melodrin {
namespace {

QString transfer_words(TransferFailure failure) {
  switch (failure) {
    case TransferFailure::unknown_host:
      return QStringLiteral("找不到服务器");
    case TransferFailure::cannot_connect:
      return QStringLiteral("无法连接到服务器");
    case TransferFailure::reset:
      return QStringLiteral("连接被重置");
    case TransferFailure::timed_out:
      return QStringLiteral("连接超时");
    case TransferFailure::too_many_redirects:
      return QStringLiteral("重定向次数过多");
    case TransferFailure::no_response:
      return QStringLiteral("服务器没有回应");
    case TransferFailure::cut_short:
      return QStringLiteral("传输中断，文件没有传完");
    case TransferFailure::secure_channel:
      return QStringLiteral("安全连接失败");
    case TransferFailure::not_http:
      return QStringLiteral("服务器的回答不是 HTTP 响应");
    case TransferFailure::none:
    case TransferFailure::other:
      break;
  }
  return {};
}

// Words of the window's language first, the system's own after them.
QString with_words(const QString& words, const QString& detail) {
  if (words.isEmpty()) return detail;
  if (detail.isEmpty()) return words;
  return QStringLiteral("%1（%2）").arg(words, detail);
}

// A short write with no error set says nothing by itself: errno, read at
// once, tells why.
QString write_reason(const QFileDevice& file, int error) {
  // Qt may flag a short write with no words of its own.
  const QString qt_words = file.error() != QFileDevice::NoError ? file.errorString() : QString();
  QString system = qt_words;
  if (qt_words.isEmpty() || qt_words == QStringLiteral("Unknown error"))
    system = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("写入没有完成");
  // The system's text is in the user's language, but Qt words a few errors
  // in English of its own, whatever the language: both are recognised.
  static const struct {
    int code;
    const char* words;
    const char* qt_text;
  } kKnown[] = {
      {ENOSPC, "磁盘空间已满", "No space left on device"},
      {EDQUOT, "磁盘配额已用完", nullptr},
      {EACCES, "没有写入权限", "Permission denied"},
      {EPERM, "没有写入权限", nullptr},
      {EROFS, "文件系统是只读的", nullptr},
      {EFBIG, "文件太大", nullptr},
      {ENOENT, "文件夹不存在", "No such file or directory"},
  };
  for (const auto& known : kKnown) {
    if (system == QString::fromLocal8Bit(std::strerror(known.code)) ||
        (known.qt_text && system == QLatin1String(known.qt_text)))
      return with_words(QString::fromUtf8(known.words), system);
  }
  return system;
}

// Writes on after a short write: the next one fails with the reason.
bool write_all(QFileDevice& file, const char* data, qint64 size, int& error) {
  while (size > 0) {
    errno = 0;
    const qint64 written = file.write(data, size);
    if (written <= 0) {
      error = errno;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// The step works on the complete scratch file, which is then copied whole
// into the target; the reason when that failed, "" when it worked.
QString finish_and_save(QTemporaryFile& scratch, QSaveFile& saved, const FinishStep& finish,
                        const std::function<bool()>& cancelled, QString& note) {
  int error = 0;
  errno = 0;
  if (!scratch.flush()) return write_reason(scratch, errno);
  scratch.close();
  note = finish(scratch.fileName(), cancelled);
  if (cancelled()) return {};
  // By its name: the step may have put a new file in its place.
  QFile finished(scratch.fileName());
  errno = 0;
  if (!finished.open(QIODevice::ReadOnly)) return write_reason(finished, errno);
  errno = 0;
  if (!saved.open(QIODevice::WriteOnly)) return write_reason(saved, errno);
  QByteArray piece;
  while (!(piece = finished.read(1 << 20)).isEmpty()) {
    if (!write_all(saved, piece.constData(), piece.size(), error)) return write_reason(saved, error);
  }
  if (finished.error() != QFileDevice::NoError) return finished.errorString();
  errno = 0;
  if (!saved.commit()) return write_reason(saved, errno);
  return {};
}

}  // namespace

QString DownloadResult::message(const QString& target) const {
  switch (kind) {
    case Kind::saved:
    case Kind::cancelled:
      return {};
    case Kind::transport:
      return QStringLiteral("下载失败：无法从服务器取得文件。\n原因：%1")
          .arg(with_words(transfer_words(reason), detail));
    case Kind::empty:
      return QStringLiteral("下载失败：服务器没有送来任何数据。");
    case Kind::status:
      return QStringLiteral("下载失败：服务器答复 HTTP %1，没有送来音频文件。").arg(detail);
    case Kind::incomplete:
      return QStringLiteral("下载失败：文件没有下载完整（收到 %1 字节，应有 %2 字节）。").arg(received).arg(total);
    case Kind::broken:
      return QStringLiteral("下载失败：下载中途出错，文件没有保存。\n原因：%1").arg(detail);
    case Kind::no_thread:
      return QStringLiteral("下载失败：系统无法开始下载。\n原因：%1").arg(detail);
    case Kind::write:
      return QStringLiteral("下载失败：无法写入文件“%1”。\n原因：%2").arg(target, detail);
  }
  return {};
}

QString save_whole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  int error = 0;
  errno = 0;
  if (!file.open(QIODevice::WriteOnly)) return write_reason(file, errno);
  if (!write_all(file, bytes.constData(), bytes.size(), error)) return write_reason(file, error);
  errno = 0;
  if (!file.commit()) return write_reason(file, errno);
  return {};
}

DownloadResult fetch_into_file(const DownloadFetch& fetch, const Text& url, const QString& target,
                               const std::function<void(std::uint64_t, std::int64_t)>& report,
                               const std::function<bool()>& cancelled, const FinishStep& finish) {
  DownloadResult result;
  // The body goes to a temporary file beside the target; the target is
  // replaced only by commit().
  QSaveFile saved(target);
  // Beside the target, so that copying it there costs no second disk.
  QTemporaryFile scratch(QFileInfo(target).dir().filePath(QStringLiteral(".melodrin-XXXXXX.part")));
  QFileDevice& file = finish ? static_cast<QFileDevice&>(scratch) : saved;
  errno = 0;
  if (!(finish ? scratch.open() : saved.open(QIODevice::WriteOnly))) {
    result.kind = DownloadResult::Kind::write;
    result.detail = write_reason(file, errno);
    return result;
  }

  bool write_failed = false;
  int write_error = 0;
  FetchCallbacks callbacks;
  callbacks.body = [&](const char* data, std::size_t size) {
    if (!write_all(file, data, static_cast<qint64>(size), write_error)) {
      write_failed = true;
      return false;
    }
    result.received += size;
    report(result.received, result.total);
    return !cancelled();
  };
  callbacks.progress = [&](std::uint64_t, std::int64_t total) {
    if (total >= 0) result.total = total;
    report(result.received, result.total);
    return !cancelled();
  };
  const FetchOutcome outcome = fetch(url, callbacks);

  using Kind = DownloadResult::Kind;
  if (write_failed) {
    result.kind = Kind::write;
    result.detail = write_reason(file, write_error);
  } else if (cancelled() || outcome.failure == FetchOutcome::Failure::cancelled ||
             outcome.failure == FetchOutcome::Failure::sink) {
    result.kind = Kind::cancelled;
  } else if (outcome.failure == FetchOutcome::Failure::transport) {
    result.kind = Kind::transport;
    result.detail = to_qstring(outcome.detail);
    result.reason = outcome.reason;
  } else if (outcome.status < 200 || outcome.status > 299) {
    result.kind = Kind::status;
    result.detail = QString::number(outcome.status);
  } else if (result.total >= 0 && result.received != static_cast<std::uint64_t>(result.total)) {
    result.kind = Kind::incomplete;
  } else if (result.received == 0) {
    result.kind = Kind::empty;  // the old file stays
  } else if (finish) {
    result.detail = finish_and_save(scratch, saved, finish, cancelled, result.note);
    if (!result.detail.isEmpty()) result.kind = Kind::write;
    if (cancelled()) {
      result = DownloadResult();
      result.kind = Kind::cancelled;
    }
  } else if (errno = 0; !saved.commit()) {
    result.kind = Kind::write;
    result.detail = write_reason(saved, errno);
  }
  // An uncommitted QSaveFile removes its temporary file when it goes, and
  // so does the scratch file.
  return result;
}

}  // namespace melodrin
