/*
 * Paints the launcher's icon and its backdrop with QPainter, with positions and shapes taken as
 * fractions of the requested size. The backdrop is built back to front, each helper painting over
 * what the earlier ones left, so the order of the calls decides what hides what. Stars and ridges
 * draw from one shared Dice, which makes the picture depend on the order and number of the draws
 * as well as on the seed. The icon uses no random numbers.
 */
#include "artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

const QColor NAVY_DEEP("#02060F");
const QColor NAVY("#0A1A33");
const QColor NAVY_PANEL("#0B1A33");
const QColor SHADE("#040A16");
const QColor CYAN("#2FE0FF");
const QColor CYAN_SOFT("#7FEFFF");

QColor with_alpha(QColor colour, int alpha) {
  colour.setAlpha(alpha);
  return colour;
}

// Fixed-seed numbers whose sequence does not depend on the standard library's distributions.
class Dice {
 public:
  explicit Dice(std::uint32_t seed) : engine_(seed) {}
  // The engine yields whole numbers from 0 to 4294967295, so dividing by 2^32 gives a value from 0
  // up to, but never reaching, 1.
  double unit() { return engine_() / 4294967296.0; }
  double between(double low, double high) { return low + (high - low) * unit(); }

 private:
  std::mt19937 engine_;
};

// A mountain ridge across the width by midpoint displacement: heights above the base line.
std::vector<double> ridge(Dice& dice, int points, double roughness, double height) {
  // The halving below needs `points` to be a power of two plus one. With 129 the step runs 128,
  // 64, 32 down to 2 and fills each inner point once; another count would average neighbours that
  // are still 0.
  std::vector<double> y(points, 0.0);
  y.front() = dice.between(0.3, 0.9) * height;
  y.back() = dice.between(0.3, 0.9) * height;
  double spread = height * 0.7;
  for (int step = points - 1; step > 1; step /= 2) {
    for (int i = step / 2; i < points - 1; i += step) {
      // Each midpoint takes the mean of its two neighbours plus a random shift. The first pass
      // sets point 64 from 0 and 128, the next sets 32 and 96 from those three.
      y[i] = (y[i - step / 2] + y[i + step / 2]) / 2 + dice.between(-spread, spread);
    }
    // A roughness below 1 shrinks the shift at each finer level: with 0.5 it goes from 0.7 to 0.35
    // of the height, so large shapes dominate and small ones only add detail.
    spread *= roughness;
  }
  // The shifts add up and can leave the range, so the clamp keeps the ridge above its base line.
  for (double& value : y) value = std::clamp(value, height * 0.08, height * 1.15);
  return y;
}

void draw_sky(QPainter& painter, int width, int horizon) {
  QLinearGradient sky(0, 0, 0, horizon);
  sky.setColorAt(0.0, NAVY_DEEP);
  sky.setColorAt(0.7, NAVY);
  sky.setColorAt(1.0, QColor("#12345A"));
  painter.fillRect(0, 0, width, horizon, sky);
}

void draw_stars(QPainter& painter, Dice& dice, int width, int horizon) {
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 1400; ++i) {
    const double x = dice.between(0, width);
    const double depth = dice.unit();
    // Squaring crowds the stars at the top: a depth of 0.5 lands at about 24% of the way to the
    // horizon, and none gets below 95%.
    const double y = depth * depth * horizon * 0.95;  // thinner towards the horizon glow
    // Each star takes six draws in a fixed order. One draw more or less here, or another star
    // count, also changes the mountains drawn later from the same Dice.
    const double radius = dice.unit() < 0.06 ? dice.between(1.4, 2.4) : dice.between(0.5, 1.2);
    const int alpha = static_cast<int>(dice.between(70, 255) * (1.0 - 0.6 * depth));
    painter.setBrush(with_alpha(dice.unit() < 0.2 ? CYAN_SOFT : QColor("#E8F4FF"), alpha));
    painter.drawEllipse(QPointF(x, y), radius, radius);
    // Only the larger kind, 6% of the stars, can pass this radius.
    if (radius > 1.8) {  // the brightest get a soft halo
      painter.setBrush(with_alpha(CYAN, 28));
      painter.drawEllipse(QPointF(x, y), radius * 4, radius * 4);
    }
  }
}

void draw_planet(QPainter& painter, int width, int height) {
  const QPointF centre(width * 0.72, height * 0.22);
  const double radius = height * 0.11;
  // The gradient's centre sits up and to the left of the planet's, which makes that side look lit.
  // Past 1.3 radii the last, darkest colour goes on to the far rim.
  QRadialGradient body(centre - QPointF(radius * 0.35, radius * 0.35), radius * 1.3);
  body.setColorAt(0.0, QColor("#1F5C8A"));
  body.setColorAt(0.6, QColor("#0E2A4A"));
  body.setColorAt(1.0, QColor("#061223"));
  painter.setPen(Qt::NoPen);
  painter.setBrush(body);
  painter.drawEllipse(centre, radius, radius);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(with_alpha(CYAN, 150), height * 0.0025));
  painter.drawEllipse(centre, radius, radius);
  // The shift and tilt are for the rings alone; without the restore below, the ridges and the
  // plain would be drawn tilted too.
  painter.save();
  painter.translate(centre);
  painter.rotate(-14);
  for (int band = 0; band < 3; ++band) {
    // Outer rings are fainter and thinner: alpha 110, 80, 50.
    painter.setPen(QPen(with_alpha(CYAN, 110 - band * 30), height * (0.003 - band * 0.0007)));
    painter.drawEllipse(QPointF(0, 0), radius * (1.9 + band * 0.18), radius * (0.42 + band * 0.04));
  }
  painter.restore();
}

void draw_horizon_glow(QPainter& painter, int width, int horizon) {
  QRadialGradient glow(QPointF(width / 2.0, horizon), width * 0.55);
  glow.setColorAt(0.0, with_alpha(CYAN, 150));
  glow.setColorAt(0.25, with_alpha(QColor("#1AA6D9"), 70));
  // Ending at alpha 0 lets the glow fade into the sky without a visible edge.
  glow.setColorAt(1.0, with_alpha(NAVY, 0));
  painter.fillRect(0, 0, width, horizon, glow);
}

void draw_ridges(QPainter& painter, Dice& dice, int width, int horizon) {
  struct Layer {
    double height;
    double roughness;
    QColor fill;
    int rim_alpha;
  };
  // Farthest first: each nearer ridge is lower and darker, and covers the foot of the one behind
  // it.
  const Layer layers[] = {
      {horizon * 0.46, 0.58, QColor("#0F2E52"), 120},
      {horizon * 0.36, 0.55, QColor("#0B2241"), 95},
      {horizon * 0.26, 0.52, QColor("#071831"), 75},
      {horizon * 0.16, 0.50, QColor("#050F22"), 55},
  };
  const int points = 129;
  for (const Layer& layer : layers) {
    const std::vector<double> heights = ridge(dice, points, layer.roughness, layer.height);
    QPainterPath outline;
    outline.moveTo(0, horizon - heights[0]);
    for (int i = 1; i < points; ++i) outline.lineTo(width * i / double(points - 1), horizon - heights[i]);
    // The body is a copy, so closing it along the base leaves `outline` open and the rim light
    // follows the crest only, not the sides or the bottom.
    QPainterPath body = outline;
    // Two pixels below the horizon, so no sky shows through at the seam; the plain is painted over
    // them afterwards.
    body.lineTo(width, horizon + 2);
    body.lineTo(0, horizon + 2);
    body.closeSubpath();
    QLinearGradient fill(0, horizon - layer.height, 0, horizon);
    fill.setColorAt(0.0, layer.fill.lighter(125));
    fill.setColorAt(1.0, layer.fill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(body);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(with_alpha(CYAN, layer.rim_alpha), 2.2));
    painter.drawPath(outline);
  }
}

void draw_plain(QPainter& painter, int width, int height, int horizon) {
  QLinearGradient ground(0, horizon, 0, height);
  ground.setColorAt(0.0, QColor("#0A2240"));
  ground.setColorAt(1.0, SHADE);
  painter.fillRect(0, horizon, width, height - horizon, ground);

  // Perspective grid: rows closing in on the horizon, columns meeting at its centre.
  const double vanish_x = width / 2.0;
  for (int row = 1; row <= 22; ++row) {
    const double depth = row / 22.0;
    // Squared depth spaces the rows as if seen in perspective: row 11 of 22 lies a quarter of the
    // way down, row 22 at the bottom edge.
    const double y = horizon + (height - horizon) * depth * depth;
    painter.setPen(QPen(with_alpha(CYAN, static_cast<int>(25 + 120 * depth)), 1.0 + 1.5 * depth));
    painter.drawLine(QPointF(0, y), QPointF(width, y));
  }
  for (int column = -30; column <= 30; ++column) {
    // Columns are width / 22 apart at the bottom, so column 11 ends in the right corner and those
    // beyond it leave through the sides.
    const double bottom_x = vanish_x + column * width / 22.0;
    painter.setPen(QPen(with_alpha(CYAN, std::max(30, 120 - std::abs(column) * 3)), 1.6));
    // The upper ends keep 2% of their spread instead of meeting in a single point.
    painter.drawLine(QPointF(vanish_x + (bottom_x - vanish_x) * 0.02, horizon), QPointF(bottom_x, height));
  }
  // The horizon itself, a bright line with a soft blur of wider, fainter ones.
  for (int pass = 5; pass >= 0; --pass) {
    // The widest, faintest pass comes first (32 px at alpha 15) and the 2 px opaque line last, on
    // top.
    painter.setPen(QPen(with_alpha(CYAN_SOFT, pass == 0 ? 255 : 40 - pass * 5), 2.0 + pass * 6));
    painter.drawLine(QPointF(0, horizon), QPointF(width, horizon));
  }
}

}  // namespace

QImage draw_icon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  // At least one pixel wide: size 16 would give 0.67 and gets 1, size 48 gets 2.
  const double line = std::max(1.0, s / 24.0);

  QLinearGradient tile(0, 0, 0, s);
  tile.setColorAt(0.0, NAVY_PANEL.lighter(130));
  tile.setColorAt(1.0, SHADE);
  painter.setPen(QPen(with_alpha(CYAN, 200), std::max(1.0, s / 64.0)));
  painter.setBrush(tile);
  // Half the border's pen width, so the stroke stays inside the image: at 256 the pen is 4 wide
  // and the inset 2.
  const double inset = std::max(0.5, s / 128.0);
  painter.drawRoundedRect(QRectF(inset, inset, s - 2 * inset, s - 2 * inset), s * 0.22, s * 0.22);

  // A ring rising behind a twin peak: the sun over the mountains of the backdrop.
  const QPointF centre(s * 0.5, s * 0.47);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(CYAN, line * 1.3));
  painter.drawEllipse(centre, s * 0.27, s * 0.27);

  // Painted after the ring and filled, so the peaks hide its lower part.
  QPainterPath peaks;
  peaks.moveTo(s * 0.16, s * 0.76);
  peaks.lineTo(s * 0.42, s * 0.40);
  peaks.lineTo(s * 0.54, s * 0.56);
  peaks.lineTo(s * 0.64, s * 0.46);
  peaks.lineTo(s * 0.84, s * 0.76);
  peaks.closeSubpath();
  painter.setPen(QPen(CYAN_SOFT, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(QColor("#0A2747"));
  painter.drawPath(peaks);
  painter.setPen(QPen(CYAN, line * 1.2, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(s * 0.14, s * 0.79), QPointF(s * 0.86, s * 0.79));
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

QImage draw_background(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Seeded anew in each call, so an earlier call cannot change the picture.
  Dice dice(20260415);
  const int horizon = static_cast<int>(height * 0.62);
  draw_sky(painter, width, horizon);
  draw_stars(painter, dice, width, horizon);
  draw_horizon_glow(painter, width, horizon);
  draw_planet(painter, width, height);
  draw_ridges(painter, dice, width, horizon);
  draw_plain(painter, width, height, horizon);
  painter.end();
  return image.convertToFormat(QImage::Format_RGB888);
}
