#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>

#include "core/paths.h"

class QWidget;

namespace qv {

inline constexpr char ICON_ICO_FILE[] = "QV_Icon.ico";
inline constexpr char ICON_PNG_FILE[] = "QV_Icon.png";
inline constexpr char BACKGROUND_FILE[] = "QV_Background.png";

// The folders searched for branding files, best first: the launcher's built-in resource folder
// ":/branding" (when this build carries one), `app_dir`/branding, the parent of `app_dir`/branding,
// and on Windows the development folder. Folders that turn out to be one folder appear once, at
// their first place; folders that do not exist stay in the list.
QStringList branding_dirs(const std::filesystem::path& app_dir = APP_DIR);

// The folders searched after those around the launcher: on Windows the development folder; none
// elsewhere.
QStringList platform_branding_dirs();

// The first regular file called `name` in the branding folders, or nothing.
std::optional<QString> branding_file(const QString& name, const std::filesystem::path& app_dir = APP_DIR);

// Gives `window`, and every top-level window made later, the branding icon: the ICO first, then the
// PNG added to it. A missing or unreadable file is skipped quietly. Returns the PNG picture when it
// was used, for the caller to keep as long as the window lives.
QList<QImage> apply_window_icon(QWidget* window, const std::filesystem::path& app_dir = APP_DIR);

}  // namespace qv
