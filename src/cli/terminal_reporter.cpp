#include "cli/terminal_reporter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/download_rate.h"
#include "cli/console.h"
#include "cli/fit_to_width.h"
#include "core/text.h"

namespace qv {
namespace {

// How often a progress line is redrawn on a terminal, and written elsewhere.
constexpr auto TERMINAL_REDRAW = std::chrono::milliseconds(100);
constexpr auto PLAIN_LINE_INTERVAL = std::chrono::seconds(1);

}  // namespace

std::string terminal_text(const std::string& text) {
  std::string shown = displayable_text(text, LineBreaks::keep);
  while (shown.ends_with('\n')) shown.pop_back();
  return shown;
}

std::string download_line(const DownloadReport& report, const std::string& rate) {
  std::string line = report.text;
  if (report.total > 0) {
    const double share = static_cast<double>(std::min(report.received, report.total)) / report.total;
    line += "  " + std::to_string(static_cast<int>(std::floor(100.0 * share))) + "%";
  }
  if (!rate.empty()) line += "  " + rate;
  return line;
}

TerminalReporter::TerminalReporter(std::ostream& out, bool terminal, Clock clock, Columns columns)
    : out_(out), terminal_(terminal), clock_(std::move(clock)), columns_(std::move(columns)) {}

// Every text may quote a server (an error page, a version): no control character reaches the
// terminal, where an escape sequence could clear the screen or set the title, and no text runs on
// for pages.
void TerminalReporter::line(const std::string& text) {
  end_progress_line();
  out_ << terminal_text(text) << '\n' << std::flush;
}

void TerminalReporter::end_progress_line() {
  if (!progress_line_open_) return;
  out_ << '\n' << std::flush;
  progress_line_open_ = false;
  drawn_width_ = 0;
}

void TerminalReporter::status(const std::string& text) { line(text); }

// The fraction is the window's bar; a line of text already says how far a flow has come.
void TerminalReporter::progress(double) {}

void TerminalReporter::dialog(DialogKind, const std::string& text) { line(text); }

void TerminalReporter::write_value(std::string_view name, const std::string& text) {
  values_[std::string(name)] = text;
  line(text);
}

// What the window derives again (hints, play buttons, top bar) has no place on a terminal.
void TerminalReporter::refresh(Refresh) {}

void TerminalReporter::download_progress(const DownloadReport& report) {
  const auto now = clock_();
  if (!download_start_) download_start_ = now;
  rate_.add(now, report);  // every report, shown or not, counts for the speed
  const bool finished = report.total > 0 && report.received >= report.total;
  const auto interval = terminal_
                            ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(TERMINAL_REDRAW)
                            : std::chrono::duration_cast<std::chrono::steady_clock::duration>(PLAIN_LINE_INTERVAL);
  const auto last = last_progress_line_.value_or(terminal_ ? now - interval : *download_start_);
  // A quiet line or a new connection is always told: it comes at most every few seconds, and a
  // script reading the output must see the stall too. So is the end, which a reader waits for.
  if (now - last < interval && !finished && report.flowing) return;
  last_progress_line_ = now;
  const std::string shown = displayable_text(download_line(report, rate_.text(report)));
  if (terminal_) {
    // Fitted to the terminal's width: a line that wrapped would leave a line behind at every redraw.
    // A terminal made narrower since the last redraw has wrapped the line drawn then onto more rows
    // (terminals reflow their lines); the cursor stands on the last, so it goes up to the first and
    // clears from there.
    const std::size_t columns = columns_();
    std::string back = "\r";
    if (columns > 0 && drawn_width_ > columns) back += "\033[" + std::to_string((drawn_width_ - 1) / columns) + "A";
    const std::string fitted = fit_to_width(shown, columns);
    drawn_width_ = code_point_count(fitted);
    out_ << back << "\033[J" << fitted << std::flush;
    progress_line_open_ = true;
  } else {
    out_ << shown << '\n' << std::flush;
  }
}

std::string TerminalReporter::value(std::string_view name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? std::string() : found->second;
}

}  // namespace qv
