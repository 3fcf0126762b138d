#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/paths.h"

namespace qv {

// The size a backdrop is built at for a window of width × height: never below 640 × 480, so a
// window shown before it has its size still gets a whole picture.
QSize backdrop_size(int width, int height);

// The alpha of the darkening shade (#040A16) for each row of a picture `height` rows high: a band
// behind the top bar fading from 140 over 56 rows, and a gradient from 30 at 38 % of the height
// to at most 204 at the bottom, so the panels stay readable. 0 for the rows left clear.
std::vector<std::uint8_t> backdrop_row_alphas(int height);

// The backdrop from a decoded source picture, already at its final size (see backdrop_size): the
// picture is scaled with Lanczos-3 to cover the size keeping its proportions, cropped around its
// centre, and shaded row by row. Transparency in the source is ignored. Nothing on failure.
std::optional<QImage> compose_backdrop(const QImage& source, QSize size);

// The simple way out when composing fails: `picture` shrunk by the smallest whole factor that makes
// it fit `size` (every factor-th pixel of every factor-th row), never enlarged, cropped or shaded.
QImage subsample_to_fit(const QImage& picture, QSize size);

// The backdrop for a window of width × height built from `file`, composed when possible and
// subsampled otherwise; nothing when the file cannot be read at all. The decoded file is kept for
// the next call until the file changes.
std::optional<QImage> load_backdrop_file(const QString& file, int width, int height);

// The same from the branding background picture; nothing when no branding folder holds one.
std::optional<QImage> load_backdrop(int width, int height, const std::filesystem::path& app_dir = APP_DIR);

}  // namespace qv
