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
      : _layout(orientation == Qt::Vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(container))
                                            : new QHBoxLayout(container)) {
    _layout->setContentsMargins(margins);
    _layout->setSpacing(0);
  }

  // `before` and `after` are the spaces above and below (left and right) of the item.
  void add(QWidget* item, int before = 0, int after = 0, Qt::Alignment alignment = {}, int stretch = 0) {
    space(before);
    _layout->addWidget(item, stretch, alignment);
    _pending = after;
  }
  void space(int pixels) {
    if (_pending + pixels > 0) _layout->addSpacing(_pending + pixels);
    _pending = 0;
  }
  // Takes the space that is left over, after the last item.
  void end() {
    space(0);
    _layout->addStretch(1);
  }
  QBoxLayout* layout() const { return _layout; }

 private:
  QBoxLayout* _layout;
  int _pending = 0;
};

}  // namespace qv
