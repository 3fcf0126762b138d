#include "launch/started_games.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/file_lock.h"
#include "core/json_text.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// More games than anyone runs at once; the list never grows beyond it.
constexpr std::size_t MAX_NOTED_GAMES = 32;
constexpr std::uintmax_t MAX_LIST_BYTES = 64 * 1024;
constexpr std::size_t MAX_MARK_CHARS = 128;
// Taken around reading the list and writing it back, so that games noted at the same instant by
// two launchers are both kept.
constexpr std::string_view STARTED_GAMES_LOCK = "started_games.lock";

struct NotedGame {
  long long pid = 0;
  std::string mark;
};

// The list as noted; entries that are not a process id with a mark are left out, and a damaged
// file names none.
std::vector<NotedGame> read_noted(const fs::path& data_dir) {
  std::vector<NotedGame> noted;
  try {
    const Json list = decode_json_body(read_file_bytes(data_dir / STARTED_GAMES_FILE, MAX_LIST_BYTES));
    if (!list.is_object() || !list.contains("games") || !list["games"].is_array()) return noted;
    for (const Json& game : list["games"]) {
      if (noted.size() == MAX_NOTED_GAMES) break;
      if (!game.is_object()) continue;
      const auto pid = whole_number(game.value("pid", Json()));
      const Json mark = game.value("started", Json());
      if (!pid || *pid <= 0 || *pid > std::numeric_limits<std::int32_t>::max()) continue;
      if (!mark.is_string() || mark.get<std::string>().empty() || mark.get<std::string>().size() > MAX_MARK_CHARS) {
        continue;
      }
      noted.push_back({*pid, mark.get<std::string>()});
    }
  } catch (const Failure&) {
    // Missing, unreadable or damaged: no game noted.
  }
  return noted;
}

bool still_runs(const NotedGame& game) { return process_start_mark(game.pid) == game.mark; }

}  // namespace

void note_started_game(const fs::path& data_dir, long long pid) {
  const auto mark = process_start_mark(pid);
  if (!mark) return;
  std::optional<FileLock> one_at_a_time;
  try {
    one_at_a_time.emplace(data_dir / STARTED_GAMES_LOCK);
  } catch (const Failure&) {
    // A folder where no lock can be made gets the note unguarded, as a lone launcher would.
  }
  Json games = Json::array();
  games.push_back({{"pid", pid}, {"started", *mark}});
  for (const NotedGame& game : read_noted(data_dir)) {
    if (games.size() == MAX_NOTED_GAMES) break;
    if (game.pid != pid && still_runs(game)) games.push_back({{"pid", game.pid}, {"started", game.mark}});
  }
  try {
    write_file_atomically(data_dir / STARTED_GAMES_FILE, dump_file_form({{"games", games}}));
  } catch (const Failure&) {
    // Without the note an update is merely not kept away from this game.
  }
}

bool started_game_runs(const fs::path& data_dir) {
  for (const NotedGame& game : read_noted(data_dir)) {
    if (still_runs(game)) return true;
  }
  return false;
}

}  // namespace qv
