#include "ui/theme.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace qv {
namespace {

QString hex(std::string_view key) { return QString::fromLatin1(ui_hex(key)); }

// Fills "{name}" placeholders of a style sheet with palette colours.
QString with_colours(QString sheet) {
  for (const auto& colour : UI) {
    sheet.replace("{" + QString::fromLatin1(colour.key) + "}", QString::fromLatin1(colour.hex));
  }
  return sheet;
}

}  // namespace

void draw_check_box_indicator(const QStyleOption& option, QPainter& painter) {
  const bool ticked = option.state & QStyle::State_On;
  const bool enabled = option.state & QStyle::State_Enabled;
  const bool hot = enabled && (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus));
  // The edge is an accent colour in both states, so that an unticked box shows on the dark panel
  // as plainly as a ticked one.
  const QColor edge = !enabled ? ui_colour("panel_edge")
                      : hot    ? ui_colour("cyan_hot")
                      : ticked ? ui_colour("cyan")
                               : ui_colour("cyan_dim");
  const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(edge, 1));
  painter.setBrush(ticked ? edge : ui_colour("input_bg"));
  painter.drawRoundedRect(box, 2, 2);
  if (ticked) {
    // A check mark in the panel's colour, cut out of the filled box.
    const qreal w = box.width();
    const qreal h = box.height();
    QPainterPath mark;
    mark.moveTo(box.left() + 0.22 * w, box.top() + 0.52 * h);
    mark.lineTo(box.left() + 0.42 * w, box.top() + 0.72 * h);
    mark.lineTo(box.left() + 0.78 * w, box.top() + 0.30 * h);
    painter.setPen(QPen(ui_colour("panel"), std::max<qreal>(1.5, w / 7), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mark);
  }
  painter.restore();
}

QString ui_font_family() {
  static const QString family = [] {
    const QString wanted = QStringLiteral("Segoe UI");
    if (QFontDatabase::families().contains(wanted)) return wanted;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  return family;
}

QFont ui_font(int points, bool bold) {
  QFont font(ui_font_family(), points);
  font.setBold(bold);
  return font;
}

QFont theme_default_font() { return QFontDatabase::systemFont(QFontDatabase::GeneralFont); }

QString entry_style_sheet() {
  static const QString sheet = with_colours(
      "QLineEdit { background-color: {input_bg}; color: {input_fg}; border: 1px solid {cyan_dim};"
      " padding: 2px; selection-background-color: {cyan_dim}; }"
      "QLineEdit:focus { border-color: {cyan}; }");
  return sheet;
}

QString button_style_sheet(bool primary) {
  // No focus rectangle inside the button: focus shows in the outline alone, and the caption never
  // sits on a band of another shade.
  static const QString normal = with_colours(
      "QPushButton { background-color: {panel}; color: {text}; border: 1px solid {panel_edge};"
      " padding: 6px 12px; outline: none; }"
      "QPushButton:focus { border-color: {cyan}; }"
      "QPushButton:hover:enabled, QPushButton:pressed { background-color: {launch_bg}; color: {cyan_hot}; }"
      "QPushButton:disabled { color: {muted}; }");
  // Disabled, the primary button dims as a whole, so that it no longer looks like the way to go.
  static const QString primary_sheet = with_colours(
      "QPushButton { background-color: {launch_bg}; color: {launch_fg}; border: 2px solid {cyan};"
      " padding: 12px 18px; outline: none; }"
      "QPushButton:focus { border-color: {cyan_hot}; }"
      "QPushButton:hover:enabled, QPushButton:pressed { background-color: {cyan_dim}; color: {launch_fg}; }"
      "QPushButton:disabled { background-color: {panel}; border-color: {panel_edge}; color: {muted}; }");
  return primary ? primary_sheet : normal;
}

QString themed_widgets_style_sheet() {
  // Qt has no separate bevel colours for the bar: cyan on the trough, with the panel-edge border.
  // The check boxes' box itself is drawn by ThemeStyle.
  static const QString sheet = with_colours(
      "QCheckBox { background-color: {panel}; color: {muted}; }"
      "QCheckBox:hover { color: {text}; }"
      "QProgressBar { background-color: {input_bg}; border: 1px solid {panel_edge}; }"
      "QProgressBar::chunk { background-color: {cyan}; }"
      // The slim scroll bar of a panel whose content is taller than the panel.
      "QScrollBar:vertical { background: {panel}; width: 8px; margin: 0; border: none; }"
      "QScrollBar::handle:vertical { background: {panel_edge}; min-height: 24px; margin: 0 1px; border-radius: 3px; }"
      "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: {cyan_dim}; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
  return sheet;
}

QString message_box_style_sheet() {
  static const QString sheet = with_colours(
                                   "QMessageBox { background-color: {panel}; border: 1px solid {panel_edge}; }"
                                   "QMessageBox QLabel { color: {text}; selection-background-color: {cyan_dim}; }"
                                   "QMessageBox QPushButton { min-width: 64px; }") +
                               button_style_sheet(false);
  return sheet;
}

QString label_style_sheet(std::string_view colour_key) {
  return QStringLiteral("QLabel { color: %1; }").arg(hex(colour_key));
}

QString frame_style_sheet(const QString& object_name, std::string_view background_key, std::string_view border_key) {
  // Selected by object name so that the frames and labels inside keep their own looks.
  QString sheet = QStringLiteral("#%1 { background-color: %2;").arg(object_name, hex(background_key));
  if (!border_key.empty()) sheet += QStringLiteral(" border: 1px solid %1;").arg(hex(border_key));
  return sheet + " }";
}

ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
  if (element != PE_IndicatorCheckBox) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  draw_check_box_indicator(*option, *painter);
}

int ThemeStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* return_data) const {
  if (hint == SH_LineEdit_PasswordCharacter && widget != nullptr) {
    const QVariant mask = widget->property(MASK_CHARACTER_PROPERTY);
    if (mask.isValid()) return mask.toChar().unicode();
  }
  return QProxyStyle::styleHint(hint, option, widget, return_data);
}

}  // namespace qv
