#include "ui/widgets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <algorithm>

#include "ui/elided_label.h"
#include "ui/theme.h"

namespace qv {
namespace {

// Presses its button on Return or Enter. The press is animated as a click of the mouse is, and the
// button's `clicked` follows as for Space.
class ReturnPresses : public QObject {
 public:
  explicit ReturnPresses(QAbstractButton* button) : QObject(button), button_(button) {
    button->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != button_ || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
      return QObject::eventFilter(watched, event);
    }
    if (!key->isAutoRepeat() && button_->isEnabled()) button_->animateClick();
    return true;
  }

 private:
  QAbstractButton* button_;
};

}  // namespace

WrappedLabel::WrappedLabel(QWidget* parent, int reserved_lines) : QLabel(parent), reserved_lines_(reserved_lines) {
  setWordWrap(true);
  setMaximumWidth(WRAP_WIDTH);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QSize WrappedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  int longest = 0;
  for (const QString& line : text().split(QLatin1Char('\n'))) {
    longest = std::max(longest, metrics.horizontalAdvance(line));
  }
  const int width = std::min(longest + 2 * margin() + 1, WRAP_WIDTH);
  // The height QLabel gives a text of that many short lines, measured the way it measures its own.
  const QString reserved = QStringList(reserved_lines_, QStringLiteral("x")).join(QLatin1Char('\n'));
  const int reserved_height =
      metrics.boundingRect(QRect(0, 0, WRAP_WIDTH, 1 << 20), Qt::TextWordWrap, reserved).height() + 2 * margin();
  return {width, std::max(QLabel::heightForWidth(width), reserved_height)};
}

QLabel* make_label(QWidget* parent, const QString& text, std::string_view colour, std::optional<int> points,
                   bool bold) {
  auto* label = new QLabel(text, parent);
  if (points) label->setFont(ui_font(*points, bold));
  label->setStyleSheet(label_style_sheet(colour));
  return label;
}

ElidedLabel* make_elided_label(QWidget* parent, std::string_view colour, int points) {
  auto* label = new ElidedLabel(parent);
  label->setFont(ui_font(points));
  label->setStyleSheet(label_style_sheet(colour));
  return label;
}

WrappedLabel* make_wrapped_label(QWidget* parent, std::string_view colour, int points, bool bold, int reserved_lines) {
  auto* label = new WrappedLabel(parent, reserved_lines);
  label->setFont(ui_font(points, bold));
  label->setStyleSheet(label_style_sheet(colour));
  return label;
}

QFrame* make_frame(QWidget* parent, const QString& name, std::string_view background, std::string_view border) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setStyleSheet(frame_style_sheet(name, background, border));
  return frame;
}

QCheckBox* make_check_box(QWidget* parent, const QString& caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setFont(theme_default_font());
  box->setCursor(Qt::PointingHandCursor);
  return box;
}

void press_on_return(QAbstractButton* button) { new ReturnPresses(button); }

}  // namespace qv
