#include "ui/theme.h"

#include <QFontDatabase>
#include <QStyleFactory>
#include <QVariant>
#include <QWidget>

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
  static const QString normal = with_colours(
      "QPushButton { background-color: {panel}; color: {text}; border: 1px solid {panel_edge};"
      " padding: 6px 12px; }"
      "QPushButton:focus { border-color: {cyan}; }"
      "QPushButton:hover:enabled, QPushButton:pressed { background-color: {launch_bg}; color: {cyan_hot}; }"
      "QPushButton:disabled { color: {muted}; }");
  static const QString primary_sheet = with_colours(
      "QPushButton { background-color: {launch_bg}; color: {launch_fg}; border: 2px solid {cyan};"
      " padding: 12px 18px; }"
      "QPushButton:focus { border-color: {cyan_hot}; }"
      "QPushButton:hover:enabled, QPushButton:pressed { background-color: {cyan_dim}; color: {launch_fg}; }"
      "QPushButton:disabled { color: {muted}; }");
  return primary ? primary_sheet : normal;
}

QString themed_widgets_style_sheet() {
  // Qt has no separate bevel colours for the bar: cyan on the trough, with the panel-edge border.
  static const QString sheet = with_colours(
      "QCheckBox { background-color: {panel}; color: {muted}; }"
      "QCheckBox:hover { color: {text}; }"
      "QProgressBar { background-color: {input_bg}; border: 1px solid {panel_edge}; }"
      "QProgressBar::chunk { background-color: {cyan}; }");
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

int ThemeStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* return_data) const {
  if (hint == SH_LineEdit_PasswordCharacter && widget != nullptr) {
    const QVariant mask = widget->property(MASK_CHARACTER_PROPERTY);
    if (mask.isValid()) return mask.toChar().unicode();
  }
  return QProxyStyle::styleHint(hint, option, widget, return_data);
}

}  // namespace qv
