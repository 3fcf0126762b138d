#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

enum class DialogKind { error, information, warning };

// What the window works out again from what it holds when a flow asks it to.
enum class Refresh { play_state, client_hint, top_bar };

// How the game download stands.
struct DownloadReport {
  std::string text;           // the status line
  double fraction{};          // the progress bar
  std::int64_t received = 0;  // bytes of the download so far, the furthest point reached
  std::int64_t total = 0;     // the bytes it comes to; 0 while unknown
  // The bytes that arrived since this download started in this run: the speed counts only these,
  // not what an earlier run left on disk.
  std::int64_t received_this_run = 0;
  // False while the line is quiet or a connection is being replaced: no speed to show then.
  bool flowing = true;
};

// A question a flow puts to the player before it goes on: yes only on the player's explicit choice.
struct Question {
  std::string title;
  std::string text;
  std::string yes;  // the caption of the choice that goes on
  std::string no;   // the caption of the choice that leaves things as they are, the default
};

// How a flow says what the player sees: the status line, the progress fraction, dialogs, the
// values the window shows (the login label, the service status values) and refreshes of what the window derives. The
// flows never touch the window; the window turns each report into a post to its UI thread, the command line into a line
// on the terminal. Reports arrive in the order the flow makes them, on the flow's thread.
class Reporter {
 public:
  virtual ~Reporter() = default;

  virtual void status(const std::string& text) = 0;
  // A fraction from 0.0 to 1.0; never set back by the flows, even after a failure.
  virtual void progress(double fraction) = 0;
  virtual void dialog(DialogKind kind, const std::string& text) = 0;
  // A write of one of the form's values (form_values.h) that the window shows or observes.
  virtual void write_value(std::string_view name, const std::string& text) = 0;
  virtual void refresh(Refresh what) = 0;

  // The game download has moved on, or its line has gone quiet: `text` and `fraction` as
  // progress_msg shows them, with the figures for a front end that shows more (speed, time left).
  virtual void download_progress(const DownloadReport& report) { progress_msg(report.text, report.fraction); }

  // Puts `question` to the player and returns true only when the player chose its `yes`. Blocks the
  // flow's thread until answered. nullopt from a front end that cannot ask (the command line, a
  // script), where the player says beforehand what a flow may do (--trust-new-key).
  virtual std::optional<bool> ask(const Question& question) {
    (void)question;
    return std::nullopt;
  }

  // What a flow found or made, as the status it ends with (the check's summary, where a report was
  // saved): the window shows it in the status line, as it does every status; the command line prints
  // it as the command's answer, once, on standard output, and so leaves this report out.
  virtual void answer(const std::string& text) { status(text); }

  // The status, then the progress fraction.
  void progress_msg(const std::string& text, double fraction) {
    status(text);
    progress(fraction);
  }
};

}  // namespace qv
