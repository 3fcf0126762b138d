// quarnvale-sample-game: a tiny stand-in for the game client. It shows what the launcher handed
// over (who plays, which server, host or join) and runs until it is closed, like a game would.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <optional>

#include "core/paths.h"
#include "game_session.h"
#include "stop_request.h"

namespace {

int show_window(const std::vector<std::string>& lines) {
  int argc = 1;
  char name[] = "quarnvale-sample-game";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Quarnvale (sample game)");
  auto* layout = new QVBoxLayout(&window);
  for (const std::string& line : lines) layout->addWidget(new QLabel(QString::fromStdString(line)));
  layout->addWidget(new QLabel("This stands in for the game client. Close the window to quit."));
  window.resize(480, 200);
  window.show();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qv::sample_game;
  const GameSession session =
      read_game_session(std::vector<std::string>(argv + 1, argv + argc), qv::APP_DIR / qv::SESSION_FILE_NAME);
  // Without a display the game has no window to close; it stays until it is told to stop, so the
  // launcher's early-exit watch sees a running game. The stop signals are taken before anything is
  // printed, so a stop sent as soon as the lines appear still ends the game in order.
  const bool headless = !session.print_and_exit && !has_display();
  std::optional<StopRequests> stop;
  if (headless) stop.emplace();

  const std::vector<std::string> lines = describe(session);
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (session.print_and_exit) return 0;
  if (!headless) return show_window(lines);
  stop->wait();
  return 0;
}
