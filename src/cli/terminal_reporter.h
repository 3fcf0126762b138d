#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "app/download_rate.h"
#include "app/reporter.h"
#include "cli/console.h"

namespace qv {

// The command line's side of the flows' reports: every status text, value the window shows and
// dialog text becomes a line on `out` (the error stream). A download shows one progress line with
// percentage, speed and time left: on a terminal it redraws itself in place, elsewhere it is a
// plain line at most once a second, and always when it reaches 100 %.
class TerminalReporter : public Reporter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // The terminal's width in columns, 0 when unknown; asked at every redraw.
  using Columns = std::function<std::size_t()>;

  TerminalReporter(std::ostream& out, bool terminal, Clock clock = std::chrono::steady_clock::now,
                   Columns columns = error_stream_columns);

  void status(const std::string& text) override;
  void progress(double fraction) override;
  void dialog(DialogKind kind, const std::string& text) override;
  void write_value(std::string_view name, const std::string& text) override;
  void refresh(Refresh what) override;
  // The command prints its answer itself, once (an output line).
  void answer(const std::string&) override {}
  void download_progress(const DownloadReport& report) override;

  // The last text written to the value `name`; "" when none was.
  std::string value(std::string_view name) const;

  // Ends a progress line still open on a terminal, so that what follows starts on a line of its own.
  void end_progress_line();

 private:
  void line(const std::string& text);

  std::ostream& out_;
  bool terminal_;
  Clock clock_;
  Columns columns_;
  std::size_t drawn_width_ = 0;  // columns of the progress line on screen
  std::map<std::string, std::string, std::less<>> values_;
  std::optional<std::chrono::steady_clock::time_point> download_start_;
  RateMeter rate_;
  std::optional<std::chrono::steady_clock::time_point> last_progress_line_;
  bool progress_line_open_ = false;
};

// `text` as the terminal shows a report: cleaned and cut (displayable_text, line breaks kept), without
// the line breaks it ends with, which would leave empty lines behind.
std::string terminal_text(const std::string& text);

// The download's progress line: the window's text, then the percentage and, while bytes flow, the
// speed and the time left (rate_text); only what a known total allows.
std::string download_line(const DownloadReport& report, const std::string& rate);

}  // namespace qv
