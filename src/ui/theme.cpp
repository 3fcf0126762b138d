#include "ui/theme.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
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

void draw_message_icon(QPainter& painter, QStyle::StandardPixmap kind, int size) {
  if (kind != QStyle::SP_MessageBoxInformation && kind != QStyle::SP_MessageBoxCritical &&
      kind != QStyle::SP_MessageBoxWarning) {
    return;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const qreal s = size;
  const QColor cut_out = ui_colour("panel");
  // The mark: a stroke from (0.5, top) to (0.5, bottom) and a dot at `dot`, in units of the size.
  const auto mark = [&](qreal top, qreal bottom, qreal dot) {
    const qreal w = 0.12 * s;
    painter.setBrush(cut_out);
    painter.drawRoundedRect(QRectF(0.5 * s - w / 2, top * s, w, (bottom - top) * s), w / 2, w / 2);
    painter.drawEllipse(QPointF(0.5 * s, dot * s), 0.075 * s, 0.075 * s);
  };
  if (kind == QStyle::SP_MessageBoxWarning) {
    QPainterPath triangle;
    triangle.moveTo(0.5 * s, 0.06 * s);
    triangle.lineTo(0.96 * s, 0.9 * s);
    triangle.lineTo(0.04 * s, 0.9 * s);
    triangle.closeSubpath();
    painter.setBrush(ui_colour("cyan_hot"));
    painter.drawPath(triangle);
    mark(0.34, 0.63, 0.76);
  } else if (kind == QStyle::SP_MessageBoxCritical) {
    // Light on dark, the strongest contrast of the palette, ringed in the accent: it stands apart
    // from the cyan of information at a glance.
    painter.setBrush(ui_colour("cyan_hot"));
    painter.drawEllipse(QRectF(0, 0, s, s));
    painter.setBrush(ui_colour("text"));
    painter.drawEllipse(QRectF(0.08 * s, 0.08 * s, 0.84 * s, 0.84 * s));
    mark(0.22, 0.6, 0.74);
  } else {
    painter.setBrush(ui_colour("cyan"));
    painter.drawEllipse(QRectF(0, 0, s, s));
    mark(0.42, 0.78, 0.27);
  }
  painter.restore();
}

QIcon message_icon(QStyle::StandardPixmap kind) {
  QIcon icon;
  for (const int size : {32, 48, 64, 96, 128}) {
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    draw_message_icon(painter, kind, size);
    painter.end();
    icon.addPixmap(picture);
  }
  return icon;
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
  // Focused, its outline turns from cyan to a thicker ring in its caption's white, which stands
  // out against its fill and the cyan of the other outlines; the padding gives up what the ring
  // takes, so the caption stays where it was.
  static const QString primary_sheet = with_colours(
      "QPushButton { background-color: {launch_bg}; color: {launch_fg}; border: 2px solid {cyan};"
      " padding: 12px 18px; outline: none; }"
      "QPushButton:focus { border: 4px solid {launch_fg}; padding: 10px 16px; }"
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
      // The scroll bar of a panel whose content is taller than the panel even grown: a cyan handle
      // on a trough edged like the entries, so that it shows there is more to read.
      "QScrollBar:vertical { background: {input_bg}; width: 12px; margin: 0; border: none;"
      " border-left: 1px solid {panel_edge}; }"
      "QScrollBar::handle:vertical { background: {cyan_dim}; min-height: 24px; margin: 1px 2px; border-radius: 4px; }"
      "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: {cyan}; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
  return sheet;
}

QString message_box_style_sheet() {
  static const QString sheet = with_colours(
                                   "QMessageBox { background-color: {panel}; border: 1px solid {panel_edge}; }"
                                   "QMessageBox QLabel { color: {text}; selection-background-color: {cyan_dim}; }"
                                   "QMessageBox QTextEdit { background-color: {input_bg}; color: {input_fg};"
                                   " border: 1px solid {cyan_dim}; selection-background-color: {cyan_dim}; }"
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

QIcon ThemeStyle::standardIcon(StandardPixmap standard_icon, const QStyleOption* option, const QWidget* widget) const {
  if (standard_icon == SP_MessageBoxInformation || standard_icon == SP_MessageBoxCritical ||
      standard_icon == SP_MessageBoxWarning) {
    return message_icon(standard_icon);
  }
  return QProxyStyle::standardIcon(standard_icon, option, widget);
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
