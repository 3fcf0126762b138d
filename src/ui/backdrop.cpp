#include "ui/backdrop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include <QDateTime>
#include <QFileInfo>

#include "ui/branding.h"
#include "ui/lanczos.h"

namespace qv {

namespace {

constexpr std::array<int, 3> SHADE_RGB = {4, 10, 22};  // #040A16
constexpr int TOP_BAND_ROWS = 56;

// Two threads halve the resampling time; more would only compete with the rest of the machine.
int resample_threads() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 2); }

// The picture as opaque 32-bit RGB; a transparent pixel keeps its colour and loses its alpha.
QImage opaque_rgb(const QImage& source) {
  if (!source.hasAlphaChannel()) return source.convertToFormat(QImage::Format_RGB32);
  QImage straight = source.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < straight.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(straight.scanLine(y));
    for (int x = 0; x < straight.width(); ++x) row[x] |= 0xFF000000u;
  }
  straight.reinterpretAsFormat(QImage::Format_RGB32);
  return straight;
}

// Decoding is the slowest step of a paint, so the last picture decoded is kept, as opaque RGB, and
// read again only when its file changes (another path, size or modification time). Null when the
// file cannot be decoded.
QImage decoded_source(const QString& file) {
  struct Entry {
    QString file;
    qint64 size = -1;
    QDateTime modified;
    QImage picture;
  };
  static std::mutex guard;
  static Entry kept;
  const QFileInfo info(file);
  const std::lock_guard lock(guard);
  if (kept.picture.isNull() || kept.file != file || kept.size != info.size() || kept.modified != info.lastModified()) {
    kept = Entry{file, info.size(), info.lastModified(), opaque_rgb(QImage(file))};
  }
  return kept.picture;
}

// "Over" compositing of the shade at each row's alpha, rounded to the nearest value.
void shade_rows(QImage& picture) {
  const std::vector<std::uint8_t> alphas = backdrop_row_alphas(picture.height());
  std::array<std::array<std::uint8_t, 256>, 3> blended{};
  for (int y = 0; y < picture.height(); ++y) {
    const int alpha = alphas[y];
    if (alpha == 0) continue;
    for (int c = 0; c < 3; ++c) {
      for (int value = 0; value < 256; ++value) {
        blended[c][value] = static_cast<std::uint8_t>((SHADE_RGB[c] * alpha + value * (255 - alpha) + 127) / 255);
      }
    }
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb pixel = row[x];
      row[x] = qRgb(blended[0][qRed(pixel)], blended[1][qGreen(pixel)], blended[2][qBlue(pixel)]);
    }
  }
}

}  // namespace

QSize backdrop_size(int width, int height) { return {std::max(640, width), std::max(480, height)}; }

std::vector<std::uint8_t> backdrop_row_alphas(int height) {
  std::vector<std::uint8_t> alphas(std::max(0, height), 0);
  const int start = static_cast<int>(std::floor(height * 0.38));
  for (int y = start; y < height; ++y) {
    const double t = static_cast<double>(y - start) / std::max(1, height - start);
    alphas[y] = static_cast<std::uint8_t>(std::floor(30 + 175 * std::pow(t, 1.15)));
  }
  for (int y = 0; y < std::min(TOP_BAND_ROWS, height); ++y) {
    alphas[y] = static_cast<std::uint8_t>(std::floor(140 * (1 - y / static_cast<double>(TOP_BAND_ROWS))));
  }
  return alphas;
}

std::optional<QImage> compose_backdrop(const QImage& source, QSize size) {
  if (source.isNull() || size.isEmpty()) return std::nullopt;
  const QImage rgb = opaque_rgb(source);
  if (rgb.isNull()) return std::nullopt;

  // Cover: the smallest proportional scale at which the picture fills the size in both directions.
  const int sw = rgb.width();
  const int sh = rgb.height();
  const double scale = std::max(static_cast<double>(size.width()) / sw, static_cast<double>(size.height()) / sh);
  const int nw = std::max(1, static_cast<int>(std::floor(sw * scale)));
  const int nh = std::max(1, static_cast<int>(std::floor(sh * scale)));
  const int left = std::max(0, (nw - size.width()) / 2);
  const int top = std::max(0, (nh - size.height()) / 2);

  QImage picture(size, QImage::Format_RGB32);
  if (picture.isNull()) return std::nullopt;
  // Rounding can leave the scaled picture a pixel short of the size; that edge stays black.
  const int covered_width = std::min(size.width(), nw - left);
  const int covered_height = std::min(size.height(), nh - top);
  if (covered_width < size.width() || covered_height < size.height()) picture.fill(Qt::black);
  lanczos3_resample(PixelsView{rgb.constBits(), sw, sh, rgb.bytesPerLine()}, 4, nw, nh, left, top,
                    MutablePixelsView{picture.bits(), covered_width, covered_height, picture.bytesPerLine()},
                    resample_threads());
  shade_rows(picture);
  return picture;
}

QImage subsample_to_fit(const QImage& picture, QSize size) {
  const double m = std::max(static_cast<double>(picture.width()) / size.width(),
                            static_cast<double>(picture.height()) / size.height());
  const int factor = std::max(1, static_cast<int>(std::floor(m + 0.999)));
  if (factor == 1) return picture;
  const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
  QImage kept((pixels.width() + factor - 1) / factor, (pixels.height() + factor - 1) / factor, QImage::Format_ARGB32);
  for (int y = 0; y < kept.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(pixels.constScanLine(y * factor));
    auto* out = reinterpret_cast<QRgb*>(kept.scanLine(y));
    for (int x = 0; x < kept.width(); ++x) out[x] = in[x * factor];
  }
  return kept;
}

std::optional<QImage> load_backdrop_file(const QString& file, int width, int height) {
  const QSize size = backdrop_size(width, height);
  try {
    if (auto composed = compose_backdrop(decoded_source(file), size)) return composed;
  } catch (const std::exception&) {
    // Out of memory or similar: the plain loader below needs far less.
  }
  const QImage plain(file);
  if (plain.isNull()) return std::nullopt;
  return subsample_to_fit(plain, size);
}

std::optional<QImage> load_backdrop(int width, int height, const std::filesystem::path& app_dir) {
  const auto file = branding_file(BACKGROUND_FILE, app_dir);
  if (!file) return std::nullopt;
  return load_backdrop_file(*file, width, height);
}

}  // namespace qv
