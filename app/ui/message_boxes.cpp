/*
 * Maps each MessageBoxes call onto the matching static QMessageBox function. Each call blocks
 * until the user presses its single OK button, and system() makes a new instance for the caller to
 * own.
 */
#include "app/ui/message_boxes.h"

#include <QMessageBox>
#include <QString>

namespace melodrin {
namespace {

class SystemMessageBoxes final : public MessageBoxes {
 public:
  void information(QWidget* owner, const QString& caption, const QString& text) override {
    QMessageBox::information(owner, caption, text, QMessageBox::Ok);
  }
  void warning(QWidget* owner, const QString& caption, const QString& text) override {
    QMessageBox::warning(owner, caption, text, QMessageBox::Ok);
  }
  void error(QWidget* owner, const QString& caption, const QString& text) override {
    // Qt names the error box critical; only its icon differs from the other two.
    QMessageBox::critical(owner, caption, text, QMessageBox::Ok);
  }
};

}  // namespace

std::unique_ptr<MessageBoxes> MessageBoxes::system() { return std::make_unique<SystemMessageBoxes>(); }

}  // namespace melodrin
