#include "ui/scrolling_panel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/theme.h"

namespace qv {
namespace {

constexpr int SIDE_MARGIN = 20;
constexpr int TOP_MARGIN = 16;
// Kept below the content always, also when the content scrolls: the last line never sits on the
// panel's edge.
constexpr int BOTTOM_MARGIN = 16;

// A scroll area that tells its panel when the natural size of its content changes.
class ContentScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The content's size constraints changed (a longer status, the advanced settings shown): the
    // panel asks anew for its natural size, also while it is not shown yet.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
      updateGeometry();
      // Also when the panel's own layout has not run yet, which would not pass the news on.
      if (parentWidget() != nullptr) QCoreApplication::postEvent(parentWidget(), new QEvent(QEvent::LayoutRequest));
    }
    return QScrollArea::eventFilter(watched, event);
  }
};

}  // namespace

ScrollingPanel::ScrollingPanel(QWidget* parent, const QString& name, const QString& title) : QFrame(parent) {
  setObjectName(name);
  setAccessibleName(title);
  setStyleSheet(frame_style_sheet(name, "panel", "panel_edge"));
  auto* frame_layout = new QVBoxLayout(this);
  frame_layout->setContentsMargins(1, 1, 1, 1);  // inside the border

  scroll_ = new ContentScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setWidgetResizable(true);
  scroll_->verticalScrollBar()->setAccessibleName(title);
  frame_layout->addWidget(scroll_);

  auto* page = new QWidget;
  auto* page_layout = new QVBoxLayout(page);
  page_layout->setContentsMargins(SIDE_MARGIN, TOP_MARGIN, SIDE_MARGIN, 0);
  page_layout->setSpacing(0);
  content_ = new QWidget(page);
  page_layout->addWidget(content_, 1);
  page_layout->addSpacerItem(new QSpacerItem(0, BOTTOM_MARGIN, QSizePolicy::Minimum, QSizePolicy::Fixed));
  scroll_->setWidget(page);
  // The panel's own background shows through the scroll area and its page.
  scroll_->viewport()->setAutoFillBackground(false);
  page->setAutoFillBackground(false);
}

QSize ScrollingPanel::sizeHint() const {
  // Worked out from the content itself: the layouts between it and the panel may not have run yet.
  // Around the margins: the layout's 1 px inside the border, and the border, which the style sheet
  // draws once the panel is polished.
  ensurePolished();
  const int edges = 2 * (frameWidth() + 1);
  return content_->sizeHint() + QSize(2 * SIDE_MARGIN + edges, TOP_MARGIN + BOTTOM_MARGIN + edges);
}

void scroll_into_view(QWidget* widget) {
  QScrollArea* area = nullptr;
  for (QWidget* ancestor = widget->parentWidget(); ancestor != nullptr && area == nullptr;
       ancestor = ancestor->parentWidget()) {
    area = qobject_cast<QScrollArea*>(ancestor);
  }
  if (area == nullptr) return;
  // Posted, so that it runs after the layout requests that the change of content has queued.
  QTimer::singleShot(0, area, [area, target = QPointer<QWidget>(widget)] {
    if (!target) return;
    const QRect place(target->mapTo(area->widget(), QPoint(0, 0)), target->size());
    QScrollBar* bar = area->verticalScrollBar();
    const int view = area->viewport()->height();
    if (place.height() > view || place.top() < bar->value()) {
      bar->setValue(place.top());
    } else if (place.bottom() >= bar->value() + view) {
      bar->setValue(place.bottom() + 1 - view);
    }
  });
}

}  // namespace qv
