#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QProxyStyle>
#include <QString>
#include <QStyle>
#include <array>
#include <stdexcept>
#include <string_view>

class QPainter;
class QStyleOption;

namespace qv {

struct PaletteColour {
  std::string_view key;
  std::string_view hex;
};

// The one table of colours of the whole window: dark navy with cyan accents.
inline constexpr std::array<PaletteColour, 13> UI = {{
    {"bg", "#070D18"},          // window and canvas where no backdrop covers it
    {"bar", "#0A1424"},         // top bar
    {"panel", "#0C1628"},       // panels, their frames and labels; normal buttons
    {"panel_edge", "#1A3A4A"},  // panel borders; outline of an unfocused normal button
    {"cyan", "#2EC8D8"},        // accent text; focus outlines; progress fill
    {"cyan_dim", "#1A6A78"},    // outline of an unfocused entry; pressed primary button
    {"cyan_hot", "#5AE0EE"},    // pressed normal text; hot check box edge; ring of the error icon
    {"text", "#E8EEF6"},        // main text
    {"muted", "#8A9BB0"},       // secondary text, hints, disabled buttons
    {"input_bg", "#0A1220"},    // entries; progress trough
    {"input_fg", "#E8EEF6"},    // entry text
    {"launch_bg", "#0A2A34"},   // primary button; pressed normal button
    {"launch_fg", "#FFFFFF"},   // primary button text and its focus ring
}};

// The colour of `key` as "#RRGGBB"; an unknown key does not compile where the key is a constant.
constexpr std::string_view ui_hex(std::string_view key) {
  for (const auto& colour : UI) {
    if (colour.key == key) return colour.hex;
  }
  throw std::out_of_range("No palette colour of that name");
}

inline QColor ui_colour(std::string_view key) { return QColor(QString::fromLatin1(ui_hex(key))); }

// Segoe UI when it is installed, else the system's sans-serif family.
QString ui_font_family();
QFont ui_font(int points, bool bold = false);

// The font the themed check boxes show their captions in: the toolkit's own default.
QFont theme_default_font();

// Style sheets, one per kind of widget, applied where the widget is made.
QString entry_style_sheet();
QString button_style_sheet(bool primary);
QString themed_widgets_style_sheet();  // check boxes and the progress bar, set on the window
QString message_box_style_sheet();     // the box, its text and its buttons
QString label_style_sheet(std::string_view colour_key);
QString frame_style_sheet(const QString& object_name, std::string_view background_key,
                          std::string_view border_key = {});

// Name of the widget property holding an entry's masking character.
inline constexpr const char* MASK_CHARACTER_PROPERTY = "qv_mask_character";

// The box of a themed check box in `option.rect`: `input_bg` edged in `cyan_dim` when unticked,
// filled `cyan` with a check mark in `panel` when ticked; under the pointer or focused the edge turns
// `cyan_hot`, disabled `panel_edge`.
void draw_check_box_indicator(const QStyleOption& option, QPainter& painter);

// The pictures of the message boxes' icons, drawn in the palette at `size` × `size` pixels:
// information, a `cyan` disc with an "i" cut out in `panel`; error, a `text` disc with an "!" cut
// out in `panel`, ringed in `cyan_hot`; warning, a `cyan_hot` triangle with an "!" in `panel`. Any
// other kind draws nothing.
void draw_message_icon(QPainter& painter, QStyle::StandardPixmap kind, int size);
// The same as an icon, sharp at the sizes message boxes use.
QIcon message_icon(QStyle::StandardPixmap kind);

// The flat theme (Fusion, or the current style when Fusion is missing). Masked entries show the
// character in their MASK_CHARACTER_PROPERTY instead of the platform's dot; check boxes draw their
// box with draw_check_box_indicator; message boxes show message_icon.
class ThemeStyle : public QProxyStyle {
 public:
  ThemeStyle();
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  QIcon standardIcon(StandardPixmap standard_icon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* return_data = nullptr) const override;
};

}  // namespace qv
