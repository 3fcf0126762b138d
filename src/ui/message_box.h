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

// A question box in the same theme: the warning icon, the question's text as plain text, and its two
// choices as buttons, "no" the default (Return on it, Escape and closing the box choose it too).
// Made, not shown.
std::unique_ptr<QMessageBox> themed_question_box(QWidget* parent, const Question& question);

// Shows the question box modally on `parent`; true only when the player chose the question's yes.
bool ask_question(QWidget* parent, const Question& question);

}  // namespace qv
