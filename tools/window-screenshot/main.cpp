// usage: qv-window-screenshot WIDTH HEIGHT OUT.png [SERVER_ADDRESS] [--advanced] [--status-file FILE]
//                             [--hold MS] [--data DIR] [--key-change] [--screen] [--next-build TEXT]
//                             [--logged-in TEXT] [--invite-link]
// Builds the launcher window in a temporary folder (its own settings, no install), lets the
// start-up connection check and the backdrop paint run, and saves the window as a picture.
// --advanced shows the advanced settings first; --status-file puts the UTF-8 text of FILE in the
// status line, as a failure or the early-exit watch would; --hold keeps the window open that many
// milliseconds after the picture, for a screenshot of the display it is shown on. --data runs the
// launcher in DIR instead (its settings and pinned keys, say); --key-change shows the question of a
// changed signing key over the window; --screen saves the whole screen (dialogs included) instead
// of the window alone; --next-build puts TEXT in the top bar as a fetch ahead of the coming
// build would; --logged-in puts TEXT in the top bar where a sign-in names the player; --invite-link
// shows the question of an invite link over the window.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/key_change.h"
#include "core/scoped_temp_dir.h"
#include "ui/launcher_app.h"
#include "ui/message_box.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: " << argv[0]
              << " WIDTH HEIGHT OUT.png [SERVER_ADDRESS] [--advanced] [--status-file FILE] [--hold MS]"
                 " [--next-build TEXT] [--logged-in TEXT] [--invite-link]\n";
    return 2;
  }
  const int width = std::stoi(argv[1]);
  const int height = std::stoi(argv[2]);
  const QString out = QString::fromLocal8Bit(argv[3]);

  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  bool advanced = false;
  bool key_change = false;
  bool invite_link = false;
  bool screen = false;
  QString status_file;
  int hold_ms = 0;
  std::optional<std::filesystem::path> data_dir;
  std::string server_address;
  std::string next_build;
  std::string logged_in;
  for (int i = 4; i < argc; ++i) {
    if (std::string(argv[i]) == "--advanced") {
      advanced = true;
    } else if (std::string(argv[i]) == "--key-change") {
      key_change = true;
    } else if (std::string(argv[i]) == "--invite-link") {
      invite_link = true;
    } else if (std::string(argv[i]) == "--screen") {
      screen = true;
    } else if (std::string(argv[i]) == "--status-file" && i + 1 < argc) {
      status_file = QString::fromLocal8Bit(argv[++i]);
    } else if (std::string(argv[i]) == "--next-build" && i + 1 < argc) {
      next_build = argv[++i];
    } else if (std::string(argv[i]) == "--logged-in" && i + 1 < argc) {
      logged_in = argv[++i];
    } else if (std::string(argv[i]) == "--hold" && i + 1 < argc) {
      hold_ms = std::stoi(argv[++i]);
    } else if (std::string(argv[i]) == "--data" && i + 1 < argc) {
      data_dir = std::filesystem::path(argv[++i]);
    } else {
      server_address = argv[i];
    }
  }
  const qv::ScopedTempDir folder("qv-screenshot-");
  const std::filesystem::path dir = data_dir.value_or(folder.path());
  qv::LauncherApp launcher(dir / "config.json", dir);
  if (!server_address.empty()) launcher.form().set_text("server_address", server_address);
  if (!next_build.empty()) launcher.state().set_next_build(next_build);
  if (!logged_in.empty()) launcher.form().set_text("logged_in_var", logged_in);
  launcher.window()->resize(width, height);
  launcher.window()->show();

  // Long enough for the first paint, the connection check against a local host, and the debounce.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 2500 || launcher.busy()) QApplication::processEvents(QEventLoop::AllEvents, 50);
  if (advanced) {
    // Opened as a player would, once the panels have their sizes, so that it scrolls into view.
    for (auto* button : launcher.window()->findChildren<QPushButton*>()) {
      if (button->text() == QStringLiteral("Show advanced settings…")) button->click();
    }
    clock.restart();
    while (clock.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  if (!status_file.isEmpty()) {
    QFile file(status_file);
    if (!file.open(QIODevice::ReadOnly)) {
      std::cerr << "cannot read the status file\n";
      return 1;
    }
    launcher.form().set_text("status_var", QString::fromUtf8(file.readAll()).toStdString());
    clock.restart();
    while (clock.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  std::unique_ptr<QMessageBox> question;
  if (key_change || invite_link) {
    // The longest texts the question has: fingerprints are always twenty characters.
    const auto link =
        qv::parse_invite_link("quarnvale://game-box.example.org:8443/?key=ABCD-EFGH-IJKL-MNOP-QRST&scheme=https");
    question = qv::themed_question_box(
        launcher.window(), key_change ? qv::key_change_question("ABCD-EFGH-IJKL-MNOP-QRST", "WXYZ-2345-6723-4567-MMMM")
                                      : qv::invite_link_question(*link));
    question->open();
    clock.restart();
    while (clock.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  const QPixmap picture = screen ? QGuiApplication::primaryScreen()->grabWindow(0) : launcher.window()->grab();
  if (!picture.save(out)) {
    std::cerr << "cannot write " << argv[3] << '\n';
    return 1;
  }
  clock.restart();
  while (clock.elapsed() < hold_ms) QApplication::processEvents(QEventLoop::AllEvents, 50);
  return 0;
}
