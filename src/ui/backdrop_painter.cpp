#include "ui/backdrop_painter.h"

#include "ui/theme.h"

#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QWidget>
#include <algorithm>

#include "ui/backdrop.h"
#include "ui/panel_layout.h"

namespace qv {

namespace {

constexpr int SMALLEST_PAINTED = 100;
constexpr int RESIZE_PAUSE_MS = 120;
constexpr int FIRST_PAINT_MS = 50;

void place(QWidget* widget, const LayoutRect& rect) { widget->setGeometry(rect.x, rect.y, rect.width, rect.height); }

// The height a panel's content asks for; nothing for a widget that has no natural size.
int needed_height(const QWidget* panel) { return std::max(0, panel->sizeHint().height()); }

}  // namespace

BackdropPainter::BackdropPainter(QWidget* window, BackdropChrome chrome, BackdropBuilder build)
    : QObject(window), window_(window), chrome_(chrome), build_(std::move(build)) {
  if (!build_) build_ = [](int width, int height) { return load_backdrop(width, height); };
  resize_after_.setSingleShot(true);
  resize_after_.setInterval(RESIZE_PAUSE_MS);
  connect(&resize_after_, &QTimer::timeout, this, [this] { paint(pending_size_.width(), pending_size_.height()); });
  window_->installEventFilter(this);
  chrome_.left_panel->installEventFilter(this);
  chrome_.right_panel->installEventFilter(this);
}

void BackdropPainter::paint(int width, int height) {
  if (width < SMALLEST_PAINTED || height < SMALLEST_PAINTED) return;
  std::optional<QImage> picture = build_(width, height);
  if (!picture) {
    chrome_.canvas->setAutoFillBackground(true);
    QPalette palette = chrome_.canvas->palette();
    palette.setColor(QPalette::Window, ui_colour("bg"));
    chrome_.canvas->setPalette(palette);
  } else {
    photo_ = QPixmap::fromImage(std::move(*picture));
    if (!item_) {
      item_ = new QLabel(chrome_.canvas);
      item_->setObjectName("bg");
      item_->setAttribute(Qt::WA_TransparentForMouseEvents);
      item_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      item_->move(0, 0);
      item_->lower();
      item_->show();
    }
    item_->setPixmap(photo_);
    item_->resize(photo_.size());
  }
  place_chrome(width, height);
}

void BackdropPainter::place_chrome(int width, int height) {
  laid_out_size_ = QSize(width, height);
  const PanelLayout layout = panel_layout(width, height);
  place(chrome_.top_bar, layout.top_bar);
  place_panels();
  chrome_.footer->adjustSize();
  chrome_.footer->move(layout.footer_bottom_left.x, layout.footer_bottom_left.y - chrome_.footer->height());
}

void BackdropPainter::place_panels() {
  const PanelLayout layout =
      panel_layout(laid_out_size_.width(), laid_out_size_.height(),
                   PanelNeeds{needed_height(chrome_.left_panel), needed_height(chrome_.right_panel)});
  place(chrome_.left_panel, layout.left_panel);
  place(chrome_.right_panel, layout.right_panel);
}

void BackdropPainter::on_configure(const QObject* widget, QSize size) {
  if (widget != window_) return;
  pending_size_ = size;
  resize_after_.start();  // a pending repaint is dropped and the pause counted afresh
}

void BackdropPainter::paint_soon() {
  QTimer::singleShot(FIRST_PAINT_MS, this, [this] { paint(window_->width(), window_->height()); });
}

bool BackdropPainter::eventFilter(QObject* watched, QEvent* event) {
  // A panel's content changed its natural size (a longer status, the advanced settings shown).
  const bool panel = watched == chrome_.left_panel || watched == chrome_.right_panel;
  if (panel) {
    if (event->type() == QEvent::LayoutRequest && !laid_out_size_.isEmpty()) place_panels();
    return QObject::eventFilter(watched, event);
  }
  if (event->type() == QEvent::Resize) {
    on_configure(watched, static_cast<QResizeEvent*>(event)->size());
  } else if (event->type() == QEvent::Move && watched == window_) {
    on_configure(watched, window_->size());
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qv
