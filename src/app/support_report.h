#pragma once

#include <filesystem>

namespace qv {

class AppState;
class Reporter;

// The report's parts, by their names inside the ZIP.
inline constexpr char REPORT_SUMMARY_FILE[] = "report.txt";
inline constexpr char REPORT_SETTINGS_FILE[] = "settings.json";

// The most of the launch log a report carries: its end, from the first whole line.
inline constexpr std::size_t REPORT_LOG_BYTES = 256 * 1024;

// Writes to `target` one ZIP with what a host needs to help the player: "report.txt" (the launcher's
// version and platform, the free disk space, the installed build and a check of its files, what a
// connection check says, the failures the player was told of in this run), "settings.json" (the
// configuration record) and the end of the launch log. The password, the access token and every
// settings member of a secret name are masked wherever they appear, and the home folder is shown as
// "~" (report_secrets.h). The file is written whole or not at all. Reports "Report saved to {path}."
// and returns that text. Throws Failure when the file cannot be written, Cancelled when asked.
std::string save_support_report(AppState& state, Reporter& reporter, const std::filesystem::path& target);

}  // namespace qv
