#include "ui/message_box.h"

#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

#include "ui/theme.h"

namespace qv {

std::unique_ptr<QMessageBox> themed_message_box(QWidget* parent, const QString& title, const QString& text) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  box->setFont(ui_font(10));
  box->setTextFormat(Qt::PlainText);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->setStyleSheet(message_box_style_sheet());
  // Some styles put a stock picture on the button; the caption alone matches the window's buttons.
  box->button(QMessageBox::Ok)->setIcon(QIcon());
  return box;
}

void show_message_box(QWidget* parent, const QString& title, const QString& text) {
  themed_message_box(parent, title, text)->exec();
}

}  // namespace qv
