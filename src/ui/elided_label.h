#pragma once

#include <QLabel>
#include <QString>

class QResizeEvent;
class QShowEvent;

namespace qv {

// A one-line label that shows as much of its whole text as its width holds, cut with "…" at the
// end, and again whenever its width changes. While its text is cut, its tooltip is the whole
// text; its accessible name always is. It asks for the width of the whole text, and can be given
// as little as the width of a short word.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(QWidget* parent);

  void set_whole_text(const QString& text);
  const QString& whole_text() const { return whole_; }
  // A word on what the label means, shown in the tooltip after the whole text (alone while
  // nothing is cut).
  void set_detail(const QString& detail);
  bool elided() const { return text() != whole_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int text_width() const;
  // The width taken beside the text: margins, indent and frame.
  int width_beside_text() const;
  void show_what_fits();

  QString whole_;
  QString detail_;
};

}  // namespace qv
