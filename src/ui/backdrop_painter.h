#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QTimer>
#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace qv {

// The window's chrome that follows the window's size: the canvas the backdrop is drawn on, the top
// bar and the two panels (placed by their top-left corner) and the footer text (placed by its
// bottom-left corner). All are children of `canvas`.
struct BackdropChrome {
  QWidget* canvas = nullptr;
  QWidget* top_bar = nullptr;
  QWidget* left_panel = nullptr;
  QWidget* right_panel = nullptr;
  QWidget* footer = nullptr;
};

// Builds the backdrop picture for a window size; nothing when there is none to show.
using BackdropBuilder = std::function<std::optional<QImage>(int width, int height)>;

// Draws the backdrop beneath the chrome and lays the chrome out for the window's size, again after
// every pause in resizing or moving the window. A panel whose content asks for more height than
// its place grows upward (see panel_layout); once laid out, the panels follow every change of their
// content's natural size at once. Lives on the UI thread, as long as the window.
class BackdropPainter : public QObject {
 public:
  // Watches `window`'s own resize and move events from now on. `build` defaults to the branding
  // background picture.
  BackdropPainter(QWidget* window, BackdropChrome chrome, BackdropBuilder build = {});

  // Paints for a window of width × height: nothing at all below 100 px either way. Otherwise the
  // backdrop item shows a new picture (made the first time, beneath everything else on the canvas)
  // and the chrome is laid out anew. Without a picture the canvas shows its plain background colour,
  // a picture painted earlier stays, and the chrome is still laid out.
  void paint(int width, int height);

  // A resize or move of `widget` to `size`: repaints 120 ms after the last such event of the window
  // itself, at the last size. Events of any other widget are ignored.
  void on_configure(const QObject* widget, QSize size);

  // The first paint, 50 ms from now, at the window's size at that moment. A window not shown yet is
  // still tiny then and is painted by the resize events of its showing instead.
  void paint_soon();

  // Whether a repaint waits for the pause in resizing to run out. Once it is off, nothing repaints
  // until the window is resized or moved again.
  bool repaint_pending() const { return resize_after_.isActive(); }

  // The canvas item that shows the backdrop, absent until the first picture is painted.
  QLabel* backdrop_item() const { return item_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place_chrome(int width, int height);
  // The panels anew for the size laid out last, after a change of their content.
  void place_panels();

  QWidget* window_;
  BackdropChrome chrome_;
  BackdropBuilder build_;
  QPixmap photo_;
  QLabel* item_ = nullptr;
  QTimer resize_after_;
  QSize pending_size_;
  QSize laid_out_size_;  // empty until the first paint
};

}  // namespace qv
