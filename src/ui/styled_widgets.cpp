// The theme of LauncherApp's window and the two factories through which every entry and every
// button of it is made.

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>

#include "ui/form_bindings.h"
#include "ui/launcher_app.h"
#include "ui/qt_text.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace qv {
namespace {

// An entry whose natural width is a number of characters; a layout may still stretch it.
class StyledEntry : public QLineEdit {
 public:
  StyledEntry(QWidget* parent, int width_in_characters) : QLineEdit(parent), characters_(width_in_characters) {}

  QSize sizeHint() const override {
    const QSize natural = QLineEdit::sizeHint();
    const QFontMetrics metrics(font());
    // The characters, plus the frame and inner margins that QLineEdit adds around its text.
    const int frame = natural.width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
    return {characters_ * metrics.horizontalAdvance(QLatin1Char('0')) + std::max(frame, 0), natural.height()};
  }

 private:
  int characters_;
};

QPalette themed_widget_palette() {
  QPalette palette = QApplication::palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, ui_colour("panel"));
    palette.setColor(group, QPalette::Button, ui_colour("panel"));
    palette.setColor(group, QPalette::WindowText, ui_colour("text"));
    palette.setColor(group, QPalette::ButtonText, ui_colour("text"));
    palette.setColor(group, QPalette::Text, ui_colour("text"));
    palette.setColor(group, QPalette::Base, ui_colour("input_bg"));
    palette.setColor(group, QPalette::Highlight, ui_colour("cyan"));
  }
  return palette;
}

}  // namespace

void LauncherApp::_apply_dark_theme() {
  // The flat theme. Without Fusion the proxy keeps the current style and the colours still apply.
  if (dynamic_cast<ThemeStyle*>(QApplication::style()) == nullptr) QApplication::setStyle(new ThemeStyle);
  // Theme-wide defaults of the two themed kinds, then their own colours.
  const QPalette palette = themed_widget_palette();
  QApplication::setPalette(palette, "QCheckBox");
  QApplication::setPalette(palette, "QProgressBar");
  root->setStyleSheet(themed_widgets_style_sheet());
}

QLineEdit* LauncherApp::_styled_entry(QWidget* parent, std::string_view textvariable, std::optional<QChar> show,
                                      int width) {
  auto* entry = new StyledEntry(parent, width);
  entry->setObjectName(to_qstring(textvariable));
  entry->setFont(ui_font(11));
  entry->setStyleSheet(entry_style_sheet());
  entry->setFrame(false);
  if (show) {
    // The value keeps the clear text; only the display is masked. The entry asks the style for
    // the character only when made and when its style changes, so it is told of the change.
    entry->setProperty(MASK_CHARACTER_PROPERTY, *show);
    entry->setEchoMode(QLineEdit::Password);
    QEvent style_change(QEvent::StyleChange);
    QCoreApplication::sendEvent(entry, &style_change);
  }
  bind_line_edit(form_, textvariable, entry);
  return entry;
}

QPushButton* LauncherApp::_ghost_button(QWidget* parent, const QString& text, std::function<void()> command,
                                        bool primary) {
  auto* button = new QPushButton(text, parent);
  button->setFont(primary ? ui_font(14, true) : ui_font(10));
  button->setStyleSheet(button_style_sheet(primary));
  button->setCursor(Qt::PointingHandCursor);
  button->setAutoDefault(false);
  press_on_return(button);
  QObject::connect(button, &QPushButton::clicked, button, [command = std::move(command)] { command(); });
  return button;
}

}  // namespace qv
