#include "ui/branding.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include "ui/qt_text.h"

namespace qv {

namespace {

constexpr char RESOURCE_FOLDER[] = ":/branding";

// With "/" between components on every platform, as Qt writes paths.
QString path_text(const std::filesystem::path& path) { return to_qstring(generic_path_to_utf8(path)); }

// Two spellings of one existing folder share a key; a missing folder is known by its spelling.
QString folder_key(const QString& folder) {
  const QFileInfo info(folder);
  return info.exists() ? info.canonicalFilePath() : folder;
}

}  // namespace

QStringList branding_dirs(const std::filesystem::path& app_dir) {
  // A path ending in a separator names the folder itself, not a child of it.
  const std::filesystem::path own = app_dir.has_filename() ? app_dir : app_dir.parent_path();
  QStringList candidates;
  if (QFileInfo(RESOURCE_FOLDER).isDir()) candidates << RESOURCE_FOLDER;
  candidates << path_text(own / "branding") << path_text(own.parent_path() / "branding") << platform_branding_dirs();
  QStringList folders;
  QSet<QString> seen;
  for (const QString& folder : candidates) {
    const QString key = folder_key(folder);
    if (seen.contains(key)) continue;
    seen.insert(key);
    folders << folder;
  }
  return folders;
}

std::optional<QString> branding_file(const QString& name, const std::filesystem::path& app_dir) {
  for (const QString& folder : branding_dirs(app_dir)) {
    const QString path = folder + '/' + name;
    if (QFileInfo(path).isFile()) return path;
  }
  return std::nullopt;
}

QList<QImage> apply_window_icon(QWidget* window, const std::filesystem::path& app_dir) {
  QList<QImage> kept;
  QIcon icon;
  if (const auto ico = branding_file(ICON_ICO_FILE, app_dir)) {
    // QIcon reads every size the ICO holds; none means the file could not be read.
    const QIcon from_file(*ico);
    if (!from_file.availableSizes().isEmpty()) icon = from_file;
  }
  if (const auto png = branding_file(ICON_PNG_FILE, app_dir)) {
    const QImage picture(*png);
    if (!picture.isNull()) {
      icon.addPixmap(QPixmap::fromImage(picture));
      kept << picture;
    }
  }
  if (!icon.isNull()) {
    QApplication::setWindowIcon(icon);
    window->setWindowIcon(icon);
  }
  return kept;
}

}  // namespace qv
