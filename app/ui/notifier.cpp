#include "app/ui/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace melodrin {
namespace {

class DesktopNotifier final : public Notifier {
 public:
  void notify(const QString& summary, const QString& body) override {
    // Without a session bus to talk to, connecting would try to start one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        !QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus")))
      return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Melodrin") << 0u << QStringLiteral("melodrin") << summary << body << QStringList()
         << QVariantMap() << -1;
    // Sent, not awaited: no service means no answer, and nobody waits for one.
    bus.send(call);
  }
};

}  // namespace

std::unique_ptr<Notifier> Notifier::system() { return std::make_unique<DesktopNotifier>(); }

}  // namespace melodrin
