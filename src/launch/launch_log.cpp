#include "launch/launch_log.h"

#include <cstdio>
#include <fstream>

#include "core/json_text.h"
#include "core/text.h"

namespace qv {
namespace {

constexpr std::size_t MAX_LOG_LINE_CHARACTERS = 32768;

}  // namespace

std::string utc_stamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(when);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss time{seconds - day};
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::filesystem::path append_launch_log(const std::vector<std::string>& lines, const std::filesystem::path& data_dir) {
  const std::filesystem::path log_path = data_dir / LAUNCH_LOG_FILE;
  std::string block = "--- " + utc_stamp(std::chrono::system_clock::now()) + " ---\n";
  // A value holds what a server sent (the user name it signed in, the manifest's extra arguments):
  // each line stays one line, with no control character, so no value can forge a line or a block of
  // its own in the log that goes into the support report. No command line is longer than Windows
  // takes one.
  for (const auto& line : lines) block += displayable_text(line, LineBreaks::fold, MAX_LOG_LINE_CHARACTERS) + "\n";
  block += "\n";
  block = with_platform_newlines(std::move(block));
  // The whole block goes out in one write so two blocks never interleave.
  std::ofstream out(log_path, std::ios::binary | std::ios::app);
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  return log_path;
}

}  // namespace qv
