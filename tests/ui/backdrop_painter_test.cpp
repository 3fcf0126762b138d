#include "ui/backdrop_painter.h"

#include <QLabel>
#include <QMoveEvent>
#include <QtTest>
#include <memory>

#include "ui/backdrop.h"
#include "ui/panel_layout.h"
#include "ui/state_wait.h"

namespace {

// A window with the chrome the painter moves, and a picture builder that notes each size asked for.
struct Window {
  QWidget window;
  QWidget* canvas = new QWidget(&window);
  QWidget* top_bar = new QWidget(canvas);
  QWidget* left_panel = new QWidget(canvas);
  QWidget* right_panel = new QWidget(canvas);
  QLabel* footer = new QLabel("Quarnvale", canvas);
  QList<QSize> built;
  bool has_picture = true;
  std::unique_ptr<qv::BackdropPainter> painter;

  Window() {
    painter = std::make_unique<qv::BackdropPainter>(
        &window, qv::BackdropChrome{canvas, top_bar, left_panel, right_panel, footer},
        [this](int width, int height) -> std::optional<QImage> {
          built << QSize(width, height);
          if (!has_picture) return std::nullopt;
          QImage picture(qv::backdrop_size(width, height), QImage::Format_RGB32);
          picture.fill(Qt::darkBlue);
          return picture;
        });
  }
};

QRect rect(const qv::LayoutRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

class BackdropPainterTest : public QObject {
  Q_OBJECT

 private slots:
  void lays_out_the_chrome_over_a_backdrop_made_once() {
    Window w;
    w.painter->paint(1100, 720);
    QLabel* item = w.painter->backdrop_item();
    QVERIFY(item);
    QCOMPARE(w.canvas->children().first(), item);  // beneath all other items
    QCOMPARE(item->pixmap().size(), QSize(1100, 720));
    const qv::PanelLayout layout = qv::panel_layout(1100, 720);
    QCOMPARE(w.top_bar->geometry(), QRect(0, 0, 1100, 48));
    QCOMPARE(w.left_panel->geometry(), rect(layout.left_panel));
    QCOMPARE(w.right_panel->geometry(), rect(layout.right_panel));
    QCOMPARE(w.footer->geometry().bottomLeft() + QPoint(0, 1), QPoint(16, 710));

    w.painter->paint(700, 500);
    QCOMPARE(w.painter->backdrop_item(), item);
    QCOMPARE(item->pixmap().size(), QSize(700, 500));
    QCOMPARE(w.right_panel->geometry(), QRect(364, 300, 300, 260));
  }

  void changes_nothing_for_a_window_below_100_pixels() {
    Window w;
    const QRect before = w.left_panel->geometry();
    w.painter->paint(99, 720);
    w.painter->paint(1100, 99);
    QVERIFY(w.built.isEmpty());
    QVERIFY(!w.painter->backdrop_item());
    QCOMPARE(w.left_panel->geometry(), before);
  }

  void shows_the_plain_background_and_still_lays_out_without_a_picture() {
    Window w;
    w.has_picture = false;
    w.painter->paint(960, 640);
    QVERIFY(!w.painter->backdrop_item());
    QVERIFY(w.canvas->autoFillBackground());
    QCOMPARE(w.canvas->palette().color(QPalette::Window), QColor("#070D18"));
    QCOMPARE(w.right_panel->geometry(), QRect(494, 300, 430, 312));
  }

  void repaints_once_at_the_last_size_after_a_pause_in_resizing() {
    Window w;
    // One burst: each size arrives before the pause has run out, however slowly the test runs.
    for (int width : {1000, 1050, 1200}) {
      w.painter->on_configure(&w.window, QSize(width, 800));
      QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(w.built, QList<QSize>{QSize(1200, 800)}, qv::testing_support::STATE_WAIT_MS);
    // The pause has run out and nothing waits to run after it: no second paint can follow.
    QVERIFY(!w.painter->repaint_pending());
    QCOMPARE(w.built.size(), 1);
  }

  void ignores_the_events_of_other_widgets() {
    Window w;
    w.painter->on_configure(w.footer, QSize(120, 20));
    // No repaint was scheduled, so none can come later.
    QVERIFY(!w.painter->repaint_pending());
    QVERIFY(w.built.isEmpty());
  }

  void repaints_a_moved_window_at_its_unchanged_size() {
    Window w;
    w.window.resize(1100, 720);
    QMoveEvent moved(QPoint(40, 40), QPoint(0, 0));
    QCoreApplication::sendEvent(&w.window, &moved);
    QTRY_COMPARE_WITH_TIMEOUT(w.built, QList<QSize>{QSize(1100, 720)}, qv::testing_support::STATE_WAIT_MS);
  }

  void paints_first_at_the_window_size_of_that_moment() {
    Window w;
    w.painter->paint_soon();
    w.window.resize(1100, 720);
    QTRY_COMPARE_WITH_TIMEOUT(w.built, QList<QSize>{QSize(1100, 720)}, qv::testing_support::STATE_WAIT_MS);
  }
};

QTEST_MAIN(BackdropPainterTest)
#include "backdrop_painter_test.moc"
