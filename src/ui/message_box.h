#pragma once

#include <QString>
#include <memory>

class QMessageBox;
class QWidget;

namespace qv {

// A message box in the window's theme: the panel's background, the text in `text` and selectable
// (a player can copy a path from it), an "OK" button in the normal button's style, and no icon.
// Made, not shown.
std::unique_ptr<QMessageBox> themed_message_box(QWidget* parent, const QString& title, const QString& text);

// Shows the themed message box modally on `parent`; returns when the player has closed it.
void show_message_box(QWidget* parent, const QString& title, const QString& text);

}  // namespace qv
