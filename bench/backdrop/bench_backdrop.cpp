// Times one backdrop paint (decode, Lanczos cover scaling, crop, shading, conversion to a pixmap)
// of the branding background at two window sizes, and the resampling alone on one and two threads.
// Usage: qv-bench-backdrop [PICTURE.png] [RUNS]
//        qv-bench-backdrop --dump PICTURE.png WIDTH HEIGHT OUT.rgba   (one paint's pixels, RGBA bytes)

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/backdrop.h"
#include "ui/lanczos.h"

namespace {

struct Timing {
  double median_ms;
  double best_ms;
};

Timing time_runs(int runs, const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front()};
}

void print(const char* what, int width, int height, Timing timing) {
  std::printf("%-34s %4d x %-4d  median %7.1f ms  best %7.1f ms\n", what, width, height, timing.median_ms,
              timing.best_ms);
}

// Writes one paint's pixels as RGBA bytes, row after row, for a byte-for-byte comparison.
int dump(const QString& file, QSize window, const char* out_path) {
  const std::optional<QImage> painted =
      qv::compose_backdrop(QImage(file), qv::backdrop_size(window.width(), window.height()));
  if (!painted) {
    std::fprintf(stderr, "cannot paint %s\n", qPrintable(file));
    return 1;
  }
  const QImage pixels = painted->convertToFormat(QImage::Format_RGBA8888);
  std::FILE* out = std::fopen(out_path, "wb");
  if (!out) return 1;
  for (int y = 0; y < pixels.height(); ++y)
    std::fwrite(pixels.constScanLine(y), 4, static_cast<std::size_t>(pixels.width()), out);
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc == 6 && std::string_view(argv[1]) == "--dump")
    return dump(QString::fromLocal8Bit(argv[2]), QSize(std::atoi(argv[3]), std::atoi(argv[4])), argv[5]);
  const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(QV_BACKGROUND_PNG);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;

  const QImage decoded = QImage(file).convertToFormat(QImage::Format_RGB32);
  if (decoded.isNull()) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
    return 1;
  }
  print("decode PNG", decoded.width(), decoded.height(), time_runs(runs, [&] { QImage picture(file); }));
  for (const QSize window : {QSize(1100, 720), QSize(1920, 1080)}) {
    // A first paint: nothing kept from before.
    print("paint, decoding the file", window.width(), window.height(), time_runs(runs, [&] {
            const QPixmap shown = QPixmap::fromImage(*qv::compose_backdrop(QImage(file), window));
          }));
    // Later paints: the decoded file is kept between paints.
    print("paint, decoded file kept", window.width(), window.height(), time_runs(runs, [&] {
            const QPixmap shown = QPixmap::fromImage(*qv::load_backdrop_file(file, window.width(), window.height()));
          }));
    const double scale = std::max(double(window.width()) / decoded.width(), double(window.height()) / decoded.height());
    const int nw = int(decoded.width() * scale);
    const int nh = int(decoded.height() * scale);
    QImage target(window, QImage::Format_RGB32);
    for (int threads : {1, 2}) {
      print(threads == 1 ? "resample, 1 thread" : "resample, 2 threads", window.width(), window.height(),
            time_runs(runs, [&] {
              qv::lanczos3_resample(
                  qv::PixelsView{decoded.constBits(), decoded.width(), decoded.height(), decoded.bytesPerLine()}, 4, nw,
                  nh, (nw - window.width()) / 2, (nh - window.height()) / 2,
                  qv::MutablePixelsView{target.bits(), window.width(), window.height(), target.bytesPerLine()},
                  threads);
            }));
    }
  }
  return 0;
}
