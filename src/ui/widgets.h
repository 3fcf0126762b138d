#pragma once

#include <QLabel>
#include <QString>
#include <optional>
#include <string_view>

class QAbstractButton;
class QCheckBox;
class QFrame;
class QWidget;

namespace qv {

class ElidedLabel;

// Wrapped labels break their lines at this width.
inline constexpr int WRAP_WIDTH = 380;

// A label that wraps at WRAP_WIDTH and is otherwise as wide as its longest line. It asks for the
// height of its text at that width, and at least that of `reserved_lines` lines, so that a text
// that changes between one and two lines moves nothing below it.
class WrappedLabel : public QLabel {
 public:
  explicit WrappedLabel(QWidget* parent, int reserved_lines = 1);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
  bool hasHeightForWidth() const override { return false; }

 private:
  int reserved_lines_;
};

// The plain widgets of the window, coloured from the palette `UI` where they are made. Colours are
// palette keys; a label without `points` takes the window's default font.
QLabel* make_label(QWidget* parent, const QString& text, std::string_view colour, std::optional<int> points = {},
                   bool bold = false);
ElidedLabel* make_elided_label(QWidget* parent, std::string_view colour, int points);
WrappedLabel* make_wrapped_label(QWidget* parent, std::string_view colour, int points, bool bold = false,
                                 int reserved_lines = 1);
// A frame found by `name` (its object name), with a 1 px border when `border` names a colour.
QFrame* make_frame(QWidget* parent, const QString& name, std::string_view background, std::string_view border = {});
// A themed check box: its caption in the theme's own default font.
QCheckBox* make_check_box(QWidget* parent, const QString& caption);

// Return and Enter on `button`, while it has the keyboard focus, press it as Space does; a held
// key does not press it again. Every push button of the window and its dialogs gets this.
void press_on_return(QAbstractButton* button);

}  // namespace qv
