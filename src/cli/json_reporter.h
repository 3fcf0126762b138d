#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "app/reporter.h"
#include "core/json_text.h"

namespace qv {

// The command line's reports for scripts and other front ends (--json): every report becomes one
// JSON object on a line of its own on `out` (standard output), compact, with the key "type" first:
//   {"type":"status","text":…}                  a status text
//   {"type":"progress","fraction":…}             the progress fraction, 0.0 to 1.0
//   {"type":"progress","fraction":…,"text":…,"received":…,"total":…}
//                                                a block of the game download (total 0 while unknown)
//   {"type":"dialog","kind":"error"|"information"|"warning","text":…}
//   {"type":"value","name":…,"text":…}          a value the window shows (auth_status, …)
//   {"type":"output","text":…}                  a line the command prints as its answer
//   {"type":"result","ok":…,"status":…[,"message":…]}
//                                                the last line: the exit status, a failure's message
// Texts are cleaned and cut as the terminal shows them (displayable_text, line breaks kept): UTF-8,
// no control character but the line break, which JSON escapes, so every line stays one line that
// any reader takes whole. A failed result always carries its message.
class JsonReporter : public Reporter {
 public:
  explicit JsonReporter(std::ostream& out);

  void status(const std::string& text) override;
  void progress(double fraction) override;
  void dialog(DialogKind kind, const std::string& text) override;
  void write_value(std::string_view name, const std::string& text) override;
  void refresh(Refresh what) override;
  // The command prints its answer itself, once (an output line).
  void answer(const std::string&) override {}
  void download_progress(const DownloadReport& report) override;

  void output(const std::string& text);
  // `message` is left out when empty.
  void result(int status, const std::string& message);

  // The last text written to the value `name`; "" when none was.
  std::string value(std::string_view name) const;

 private:
  void emit(const Json& object);

  std::ostream& out_;
  std::map<std::string, std::string, std::less<>> values_;
};

// The result line (with its line break) that JsonReporter::result writes.
std::string json_result_line(int status, const std::string& message);

}  // namespace qv
