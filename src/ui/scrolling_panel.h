#pragma once

#include <QFrame>
#include <QString>

class QScrollArea;

namespace qv {

// A floating panel of the window: a frame of background `panel` with a 1 px border in
// `panel_edge`, holding a content area inside margins of 20 × 16 px. The panel's size is whatever
// the panel layout gives it, which grows the panel upward for a tall content where it can; its
// content never shrinks below its natural height and scrolls inside the panel, with a scroll bar,
// when the panel is still shorter. The panel asks for the natural size of its whole content.
class ScrollingPanel : public QFrame {
 public:
  // `name` is the object name that finds the panel and its style; `title` is what a screen reader
  // calls the panel and its scroll bar.
  ScrollingPanel(QWidget* parent, const QString& name, const QString& title);

  // Where the caller stacks the panel's widgets. It fills the panel's width and grows with it.
  QWidget* content() const { return content_; }
  QScrollArea* scroll_area() const { return scroll_; }

  // The natural size of the whole content, with the margins and the border.
  QSize sizeHint() const override;

 private:
  QScrollArea* scroll_;
  QWidget* content_;
};

// Scrolls the panel holding `widget`, once its layout has settled, so that the widget shows whole
// (its top when it is taller than the panel). Nothing happens outside a panel.
void scroll_into_view(QWidget* widget);

}  // namespace qv
