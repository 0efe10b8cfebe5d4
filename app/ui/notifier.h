// Desktop notifications behind an interface, so tests can record them.
#pragma once

#include <memory>

class QString;

namespace melodrin {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows summary and body; never waits, and does nothing where the
  // desktop has no notification service.
  virtual void notify(const QString& summary, const QString& body) = 0;

  // The desktop's org.freedesktop.Notifications over the session bus.
  static std::unique_ptr<Notifier> system();
};

}  // namespace melodrin
