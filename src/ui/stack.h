#pragma once

#include <QBoxLayout>
#include <QMargins>
#include <QWidget>

namespace qv {

// Items stacked top to bottom (or left to right) in a container, each with the space kept outside
// it on either side; the spaces of two neighbours add up.
class Stack {
 public:
  Stack(QWidget* container, Qt::Orientation orientation, QMargins margins = {})
      : layout_(orientation == Qt::Vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(container))
                                            : new QHBoxLayout(container)) {
    layout_->setContentsMargins(margins);
    layout_->setSpacing(0);
  }

  // `before` and `after` are the spaces above and below (left and right) of the item.
  void add(QWidget* item, int before = 0, int after = 0, Qt::Alignment alignment = {}, int stretch = 0) {
    space(before);
    layout_->addWidget(item, stretch, alignment);
    pending_ = after;
  }
  void space(int pixels) {
    if (pending_ + pixels > 0) layout_->addSpacing(pending_ + pixels);
    pending_ = 0;
  }
  // Takes the space that is left over, after the last item.
  void end() {
    space(0);
    layout_->addStretch(1);
  }
  QBoxLayout* layout() const { return layout_; }

 private:
  QBoxLayout* layout_;
  int pending_ = 0;
};

}  // namespace qv
