#pragma once

#include <QString>
#include <filesystem>
#include <string_view>

#include "core/path_text.h"

namespace qv {

// UTF-8 text as a QString.
inline QString to_qstring(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A QString as the launcher's UTF-8 text.
inline std::string to_utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Paths cross into Qt and back through the launcher's UTF-8 text, never through a narrow string.
inline QString path_to_qstring(const std::filesystem::path& path) { return to_qstring(path_to_utf8(path)); }
inline std::filesystem::path path_from_qstring(const QString& text) { return path_from_utf8(to_utf8(text)); }

}  // namespace qv
