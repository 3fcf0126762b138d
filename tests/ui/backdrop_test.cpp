#include "ui/backdrop.h"

#include <QtTest>
#include <cmath>

#include "support/temp_dir.h"

using qv::testing_support::TempDir;
using qv::testing_support::write_file;

namespace {

// One channel of the shade #040A16 laid over `value` at `alpha`, rounded.
int shaded(int value, int shade, int alpha) {
  return static_cast<int>(std::lround((shade * alpha + value * (255.0 - alpha)) / 255.0));
}

}  // namespace

class BackdropTest : public QObject {
  Q_OBJECT

 private slots:
  void shades_the_top_band_and_the_lower_gradient_row_by_row() {
    for (int height : {480, 720, 1080, 1441}) {
      const std::vector<std::uint8_t> alphas = qv::backdrop_row_alphas(height);
      const int start = static_cast<int>(height * 0.38);
      QCOMPARE(alphas[0], 140);
      QCOMPARE(alphas[55], 2);
      for (int y = 56; y < start; ++y) QCOMPARE(alphas[y], 0);
      QCOMPARE(alphas[start], 30);
      QVERIFY(alphas[height - 1] <= 204 && alphas[height - 1] >= 200);
      for (int y = start + 1; y < height; ++y) QVERIFY(alphas[y] >= alphas[y - 1]);
    }
  }

  void composites_the_shade_over_the_picture() {
    // A uniform source at exactly twice the size: the scaled picture is uniform too.
    QImage source(1280, 960, QImage::Format_RGB32);
    source.fill(qRgb(200, 150, 100));
    const auto picture = qv::compose_backdrop(source, qv::backdrop_size(300, 200));
    QVERIFY(picture);
    QCOMPARE(picture->size(), QSize(640, 480));
    const std::vector<std::uint8_t> alphas = qv::backdrop_row_alphas(480);
    for (int y = 0; y < 480; ++y) {
      const QRgb expected = qRgb(shaded(200, 4, alphas[y]), shaded(150, 10, alphas[y]), shaded(100, 22, alphas[y]));
      QCOMPARE(picture->pixel(0, y), expected);
      QCOMPARE(picture->pixel(639, y), expected);
    }
    QCOMPARE(picture->pixel(0, 100), qRgb(200, 150, 100));  // between the band and the gradient
  }

  void ignores_the_transparency_of_the_source() {
    QImage source(640, 480, QImage::Format_ARGB32);
    source.fill(qRgba(200, 100, 50, 0));
    const auto picture = qv::compose_backdrop(source, QSize(640, 480));
    QVERIFY(picture);
    QCOMPARE(picture->pixel(320, 100), qRgb(200, 100, 50));
  }

  void scales_a_small_source_up_to_cover_the_window_around_its_centre() {
    // A ramp across 256 columns: scaled by 7.5 to 1920 x 480 and cut at x 640, the window shows
    // the middle third of the ramp, its columns still evenly spaced.
    QImage source(256, 64, QImage::Format_RGB32);
    for (int x = 0; x < 256; ++x) {
      for (int y = 0; y < 64; ++y) source.setPixel(x, y, qRgb(x, 255 - x, 9));
    }
    const auto picture = qv::compose_backdrop(source, QSize(640, 480));
    QVERIFY(picture);
    QCOMPARE(picture->size(), QSize(640, 480));
    for (int x : {0, 320, 639}) {
      const double source_x = (x + 640 + 0.5) / 7.5 - 0.5;
      QVERIFY2(std::abs(qRed(picture->pixel(x, 120)) - source_x) <= 1.0, qPrintable(QString::number(x)));
      QVERIFY(std::abs(qGreen(picture->pixel(x, 120)) - (255 - source_x)) <= 1.0);
    }
  }

  void subsamples_by_the_smallest_factor_that_fits_when_composing_fails() {
    QImage large(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < large.height(); ++y) {
      for (int x = 0; x < large.width(); ++x) large.setPixel(x, y, qRgb(x % 256, y % 256, 0));
    }
    const QSize window = qv::backdrop_size(1100, 720);
    const QImage halved = qv::subsample_to_fit(large, window);
    QCOMPARE(halved.size(), QSize(960, 540));
    QCOMPARE(halved.pixel(3, 5), large.pixel(6, 10));
    QCOMPARE(qv::subsample_to_fit(QImage(1101, 720, QImage::Format_RGB32), window).size(), QSize(1101, 720));
  }

  void builds_the_branding_backdrop_and_nothing_from_an_unreadable_file() {
    const auto picture = qv::load_backdrop(1100, 720);
    QVERIFY(picture);
    QCOMPARE(picture->size(), QSize(1100, 720));
    TempDir temp;
    write_file(temp / "broken.png", "not a picture");
    QVERIFY(!qv::load_backdrop_file(QString::fromStdString((temp / "broken.png").string()), 1100, 720));
  }
};

QTEST_MAIN(BackdropTest)
#include "backdrop_test.moc"
