#include "app/support_report.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/connection_check_flow.h"
#include "app/form_values.h"
#include "app/report_secrets.h"
#include "app/reporter.h"
#include "app/verify_flow.h"
#include "core/atomic_file.h"
#include "core/command_line.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/platform_text.h"
#include "core/scoped_temp_dir.h"
#include "core/text.h"
#include "install/index/zip_writer.h"
#include "install/manifest.h"
#include "install/site/disk_space.h"
#include "launch/launch_log.h"
#include "net/failure_wording.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Passes every report on, and keeps the values the flows write: the report quotes the service
// states a connection check found.
// A text of several lines as an item of the report: its later lines indented under its first, and
// no more of it than the window shows (bounded_long_text). Its secrets are masked before it is cut,
// so that no cut leaves the start of one unmasked.
std::string item(std::string_view text, const ReportSecrets& secrets) {
  std::string out;
  for (const char c : bounded_long_text(masked_text(text, secrets))) {
    out += c == '\n' ? std::string("\n    ") : std::string(1, c);
  }
  return out + "\n";
}

class ValueKeeper : public Reporter {
 public:
  explicit ValueKeeper(Reporter& shown) : shown_(shown) {}
  void status(const std::string& text) override { shown_.status(text); }
  // The report's own checks are its progress, not the command's answer: shown as statuses.
  void answer(const std::string& text) override { shown_.status(text); }
  void progress(double fraction) override { shown_.progress(fraction); }
  void dialog(DialogKind kind, const std::string& text) override { shown_.dialog(kind, text); }
  void write_value(std::string_view name, const std::string& text) override {
    values_[std::string(name)] = text;
    shown_.write_value(name, text);
  }
  void refresh(Refresh what) override { shown_.refresh(what); }
  void download_progress(const DownloadReport& report) override { shown_.download_progress(report); }
  std::string value(std::string_view name) const {
    const auto found = values_.find(std::string(name));
    return found == values_.end() ? "" : found->second;
  }

 private:
  Reporter& shown_;
  std::map<std::string, std::string> values_;
};

std::string connection_lines(AppState& state, ValueKeeper& reporter, const ReportSecrets& secrets) {
  try {
    check_connection(state, reporter, CheckKind::quiet);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& failure) {
    return "  " + item(friendly_http_error(failure), secrets);
  }
  const TopBar bar =
      top_bar(state, reporter.value(form_value::AUTH_STATUS), reporter.value(form_value::PATCHES_STATUS));
  std::string lines;
  for (const std::string_view name : {form_value::AUTH_STATUS, form_value::GAME_STATUS, form_value::PATCHES_STATUS}) {
    lines += "  " + item(reporter.value(name), secrets);
  }
  return lines + "  " + bar.server + "\n  " + bar.downloads + "\n  " + bar.version + "\n";
}

std::string game_files_lines(AppState& state, Reporter& reporter, const ReportSecrets& secrets) {
  const Json record = read_local_version(state.game_dir);
  std::string lines = "Installed build: " +
                      (is_empty_member(record, "version") ? std::string("none") : member_text(record, "version")) +
                      "\n";
  try {
    const VerifyResult result = verify_game_files(state, reporter);
    lines += "Game files: " + item(verify_summary(result), secrets);
    constexpr std::size_t LISTED = 50;
    for (std::size_t i = 0; i < std::min(result.problems.size(), LISTED); ++i) {
      lines += "  " + item(problem_line(result.problems[i]), secrets);
    }
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& failure) {
    lines += "Game files: " + item(friendly_http_error(failure), secrets);
  }
  return lines;
}

// The end of the launch log, from the first whole line; "" when there is none.
std::string launch_log_end(const fs::path& data_dir) {
  std::string log;
  try {
    log = read_file_bytes(data_dir / LAUNCH_LOG_FILE, MAX_READ_FILE_BYTES);
  } catch (const std::exception& failure) {
    return std::string("(no launch log: ") + failure.what() + ")\n";
  }
  if (log.size() <= REPORT_LOG_BYTES) return log;
  const std::size_t cut = log.find('\n', log.size() - REPORT_LOG_BYTES);
  return cut == std::string::npos ? std::string() : log.substr(cut + 1);
}

std::string summary(AppState& state, ValueKeeper& reporter, const ReportSecrets& secrets) {
  std::string text = version_text() + "\n";
  text += "Platform: " + platform_text() + "\n";
  text += "Written: " + utc_stamp(std::chrono::system_clock::now()) + "\n";
  text += "Launcher folder: " + path_to_utf8(state.data_dir) + "\n";
  text += "Free disk space there: " + size_text(available_space(state.data_dir), false) + "\n\n";
  text += game_files_lines(state, reporter, secrets) + "\n";
  text += "Connection check:\n" + connection_lines(state, reporter, secrets) + "\n";
  const std::vector<std::string> failures = state.recent_failures();
  text += failures.empty() ? "Failures in this run: none\n" : "Failures in this run:\n";
  for (const std::string& failure : failures) text += "  " + item(failure, secrets);
  return text;
}

// The report's files as one ZIP, made by the one ZIP writer in a folder of its own and read back whole.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files) {
  const ScopedTempDir folder("quarnvale-report-");
  const fs::path zip_path = folder.path() / "report.zip";
  const std::int64_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::uintmax_t total = 0;
  ZipWriter zip(zip_path);
  for (const auto& file : files) {
    const std::string& content = file.second;
    zip.add_file(file.first, 0644, now, static_cast<std::int64_t>(content.size()),
                 [&content](const std::function<void(std::string_view)>& sink) { sink(content); });
    total += content.size();
  }
  zip.close();
  // Never more than the texts themselves stored, with their headers.
  return read_file_bytes(zip_path, total + (std::uintmax_t{1} << 20));
}

}  // namespace

std::string save_support_report(AppState& state, Reporter& reporter, const fs::path& target) {
  reporter.progress_msg("Writing a report for the host…", 0.0);
  const Json settings = state.config_snapshot();
  ReportSecrets secrets{.values = secret_values_in(settings), .home = home_folder_text()};
  secrets.values.push_back(state.fields.text(form_value::PASSWORD));
  secrets.values.push_back(state.login().token);
  std::erase_if(secrets.values, [](const std::string& value) { return value.empty(); });

  ValueKeeper keeper(reporter);
  const std::string text = summary(state, keeper, secrets);
  const std::vector<std::pair<std::string, std::string>> files = {
      {REPORT_SUMMARY_FILE, masked_text(text, secrets)},
      {REPORT_SETTINGS_FILE, masked_settings(settings, secrets).dump(2) + "\n"},
      {std::string(LAUNCH_LOG_FILE), masked_text(launch_log_end(state.data_dir), secrets)},
  };
  write_file_atomically(target, zip_of(files));
  const std::string saved = "Report saved to " + masked_text(path_to_utf8(fs::absolute(target)), secrets) + ".";
  reporter.answer(saved);
  reporter.progress(1.0);
  return saved;
}

}  // namespace qv
