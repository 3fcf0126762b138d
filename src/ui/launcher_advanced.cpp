// The advanced settings' rows for the player's control over downloads: the speed limit, which a save
// writes and applies, and the report for the host, written by a task.

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "app/form_values.h"
#include "ui/launcher_app.h"
#include "ui/qt_text.h"

namespace qv {
namespace {

// A caption longer than the others wraps within their width, so the entries stay in one column.
void wrap_caption(QWidget* row, const QString& caption_text) {
  for (auto* caption : row->findChildren<QLabel*>()) {
    if (caption->text() != caption_text) continue;
    caption->setWordWrap(true);
    caption->setMaximumWidth(caption->minimumWidth());
  }
}

}  // namespace

void LauncherApp::_speed_limit_row(QWidget* parent) {
  const QString caption_text = QStringLiteral("Download speed limit");
  _row(parent, caption_text, form_value::DOWNLOAD_SPEED_LIMIT);
  auto* entry = parent->findChild<QLineEdit*>(to_qstring(form_value::DOWNLOAD_SPEED_LIMIT));
  entry->setPlaceholderText(QStringLiteral("MB/s, empty or 0 for none"));
  wrap_caption(entry->parentWidget(), caption_text);
}

QPushButton* LauncherApp::_report_button(QWidget* parent) {
  return _ghost_button(parent, QStringLiteral("Save a report for the host…"), [this] { _save_report(); });
}

void LauncherApp::_save_report() {
  const QString chosen = _hooks.choose_save_file(root.get(), QStringLiteral("Save a report for the host"),
                                                 QDir::home().filePath(QStringLiteral("quarnvale-report.zip")),
                                                 QStringLiteral("ZIP archives (*.zip)"));
  if (chosen.isEmpty()) return;
  const std::filesystem::path target = path_from_qstring(chosen);
  _bg([this, target] { _actions.save_support_report(target); });
}

}  // namespace qv
