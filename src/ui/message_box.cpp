#include "ui/message_box.h"

#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

#include "core/text.h"
#include "ui/qt_text.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace qv {
namespace {

// The most a message box shows of its text before the rest goes to the scrolling area.
constexpr std::size_t DIALOG_CHARACTERS = 600;
constexpr std::size_t DIALOG_LINES = 15;

QMessageBox::Icon icon_of(DialogKind kind) {
  switch (kind) {
    case DialogKind::error:
      return QMessageBox::Critical;
    case DialogKind::warning:
      return QMessageBox::Warning;
    case DialogKind::information:
      break;
  }
  return QMessageBox::Information;
}

}  // namespace

std::unique_ptr<QMessageBox> themed_message_box(QWidget* parent, DialogKind kind, const QString& title,
                                                const QString& text) {
  // The window's style draws the icon of each kind in the palette (ThemeStyle); the box keeps its
  // kind, which a screen reader announces.
  // A long text (a server's page) would make the box taller than the screen, its button out of
  // reach: past a few lines the box shows the start, and the whole text in a scrolling area below.
  const QString start = to_qstring(displayable_text(to_utf8(text), LineBreaks::keep, DIALOG_CHARACTERS, DIALOG_LINES));
  auto box = std::make_unique<QMessageBox>(icon_of(kind), title, start, QMessageBox::Ok, parent);
  box->setFont(ui_font(10));
  box->setTextFormat(Qt::PlainText);
  if (start != text) box->setDetailedText(text);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->setStyleSheet(message_box_style_sheet());
  QAbstractButton* ok = box->button(QMessageBox::Ok);
  // Some styles put a stock picture on the button; the caption alone matches the window's buttons.
  ok->setIcon(QIcon());
  press_on_return(ok);
  return box;
}

std::unique_ptr<QMessageBox> themed_question_box(QWidget* parent, const Question& question) {
  auto box = themed_message_box(parent, DialogKind::warning, to_qstring(question.title), to_qstring(question.text));
  box->removeButton(box->button(QMessageBox::Ok));
  QPushButton* yes = box->addButton(to_qstring(question.yes), QMessageBox::YesRole);
  QPushButton* no = box->addButton(to_qstring(question.no), QMessageBox::NoRole);
  for (QPushButton* button : {yes, no}) press_on_return(button);
  box->setDefaultButton(no);
  box->setEscapeButton(no);
  return box;
}

bool ask_question(QWidget* parent, const Question& question) {
  const auto box = themed_question_box(parent, question);
  box->exec();
  return box->clickedButton() != nullptr && box->buttonRole(box->clickedButton()) == QMessageBox::YesRole;
}

void show_message_box(QWidget* parent, DialogKind kind, const QString& title, const QString& text) {
  themed_message_box(parent, kind, title, text)->exec();
}

}  // namespace qv
