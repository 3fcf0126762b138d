#include "launch/launch_log.h"

#include <cstdio>
#include <fstream>

#include "core/json_text.h"

namespace qv {

std::filesystem::path append_launch_log(const std::vector<std::string>& lines, const std::filesystem::path& data_dir) {
  const std::filesystem::path log_path = data_dir / LAUNCH_LOG_FILE;
  std::string block = "--- " + utc_stamp(std::chrono::system_clock::now()) + " ---\n";
  for (const auto& line : lines) block += line + "\n";
  block += "\n";
  block = with_platform_newlines(std::move(block));
  // The whole block goes out in one write so two blocks never interleave.
  std::ofstream out(log_path, std::ios::binary | std::ios::app);
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  return log_path;
}

}  // namespace qv
