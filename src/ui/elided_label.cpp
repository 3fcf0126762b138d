#include "ui/elided_label.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <algorithm>

namespace qv {
namespace {

// The least a label is given, in characters (all of a shorter text): short words stay whole while
// the long texts beside them are cut.
constexpr int SHORTEST_SHOWN_CHARACTERS = 20;

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  // A server may name the version or the player: never taken as markup, never wrapped.
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::set_whole_text(const QString& text) {
  whole_ = text;
  setAccessibleName(whole_);
  updateGeometry();
  show_what_fits();
}

void ElidedLabel::set_detail(const QString& detail) {
  detail_ = detail;
  show_what_fits();
}

int ElidedLabel::width_beside_text() const {
  const QMargins margins = contentsMargins();
  return margins.left() + margins.right() + 2 * margin() + std::max(indent(), 0) + 2 * frameWidth();
}

int ElidedLabel::text_width() const { return std::max(width() - width_beside_text(), 0); }

QSize ElidedLabel::sizeHint() const {
  return {fontMetrics().horizontalAdvance(whole_) + width_beside_text(), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const int shortest =
      std::min(SHORTEST_SHOWN_CHARACTERS * fontMetrics().averageCharWidth(), fontMetrics().horizontalAdvance(whole_));
  return {shortest + width_beside_text(), QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (event->size().width() != event->oldSize().width()) show_what_fits();
}

void ElidedLabel::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  show_what_fits();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    updateGeometry();
    show_what_fits();
  }
}

void ElidedLabel::show_what_fits() {
  // Measured as sizeHint measures it: a label given the width it asked for shows its whole text.
  // One not shown has no width of its own yet; it is cut once shown.
  const bool fits = !isVisible() || fontMetrics().horizontalAdvance(whole_) <= text_width();
  setText(fits ? whole_ : fontMetrics().elidedText(whole_, Qt::ElideRight, text_width()));
  QString tip = elided() ? whole_ : QString();
  if (!detail_.isEmpty()) tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + detail_;
  setToolTip(tip);
}

}  // namespace qv
