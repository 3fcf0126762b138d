#pragma once

#include <QString>
#include <memory>

#include "app/reporter.h"

class QMessageBox;
class QWidget;

namespace qv {

// A message box in the window's theme: the panel's background, the icon of `kind` drawn in the
// palette by the window's style (message_icon), the text in `text` as plain text and selectable (a
// player can copy a path from it), a long one cut to its start with the whole in a scrolling area
// below ("Show Details…"), and an "OK" button in the normal button's style that Return or Space presses. Made, not
// shown.
std::unique_ptr<QMessageBox> themed_message_box(QWidget* parent, DialogKind kind, const QString& title,
                                                const QString& text);

// Shows the themed message box modally on `parent`; returns when the player has closed it.
void show_message_box(QWidget* parent, DialogKind kind, const QString& title, const QString& text);

}  // namespace qv
