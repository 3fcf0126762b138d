// The advanced settings' rows for the player's control over downloads and the game: the speed limit,
// the launch options and the proxy, which a save checks, writes and applies; the move of the game's
// files and the report for the host, each run by a task.

#include <QBoxLayout>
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

void LauncherApp::_speed_limit_field(QWidget* row) {
  const QString caption_text = QStringLiteral("Download speed limit");
  // The port takes what five digits need, the limit the rest; its caption wraps in two lines.
  auto* line = static_cast<QBoxLayout*>(row->layout());
  auto* port = row->findChild<QLineEdit*>(to_qstring(form_value::GAME_PORT));
  port->setMaximumWidth(port->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
  line->setStretchFactor(port, 0);
  QLineEdit* entry = _add_field(row, caption_text, form_value::DOWNLOAD_SPEED_LIMIT);
  entry->setPlaceholderText(QStringLiteral("MB/s"));
  entry->setToolTip(QStringLiteral("MB/s, empty or 0 for none"));
  for (auto* caption : row->findChildren<QLabel*>()) {
    if (caption->text() == caption_text) {
      caption->setMinimumWidth(caption->fontMetrics().horizontalAdvance(QStringLiteral("speed limit")) + 10);
    }
  }
  wrap_caption(row, caption_text);
}

void LauncherApp::_launch_options_row(QWidget* parent) {
  const QString caption_text = QStringLiteral("Launch options");
  QLineEdit* entry = _row(parent, caption_text, form_value::LAUNCH_WRAPPER);
  entry->setPlaceholderText(QStringLiteral("gamemoderun %command%"));
  entry->setToolTip(
      QStringLiteral("A command line with %command% where the game's own goes, such as "
                     "gamemoderun %command% or env VAR=1 %command% -extra; empty for none"));
  wrap_caption(entry->parentWidget(), caption_text);
}

void LauncherApp::_proxy_row(QWidget* parent) {
  QLineEdit* entry = _row(parent, QStringLiteral("Proxy"), form_value::PROXY);
  entry->setPlaceholderText(QStringLiteral("empty: system's; none; a URL"));
  entry->setToolTip(
      QStringLiteral("Empty: the system's proxy. none: no proxy. Else a URL such as "
                     "http://proxy.example:3128 or socks5h://127.0.0.1:1080"));
}

QPushButton* LauncherApp::_move_game_button(QWidget* parent) {
  return _ghost_button(parent, QStringLiteral("Move game files…"), [this] { _move_game(); });
}

void LauncherApp::_move_game() {
  // Game itself (as the launcher names it, a link once moved) is the way back.
  const QString chosen =
      hooks_.choose_folder(root.get(), QStringLiteral("Move game files to a folder"), path_to_qstring(state_.data_dir));
  if (chosen.isEmpty()) return;
  const std::filesystem::path target = path_from_qstring(chosen);
  _bg([this, target] { actions_.move_game_files(target); });
}

QPushButton* LauncherApp::_report_button(QWidget* parent) {
  return _ghost_button(parent, QStringLiteral("Save a report for the host…"), [this] { _save_report(); });
}

void LauncherApp::_save_report() {
  const QString chosen = hooks_.choose_save_file(root.get(), QStringLiteral("Save a report for the host"),
                                                 QDir::home().filePath(QStringLiteral("quarnvale-report.zip")),
                                                 QStringLiteral("ZIP archives (*.zip)"));
  if (chosen.isEmpty()) return;
  const std::filesystem::path target = path_from_qstring(chosen);
  _bg([this, target] { actions_.save_support_report(target); });
}

}  // namespace qv
