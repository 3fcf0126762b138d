#include "cli/json_reporter.h"

#include "core/text.h"

namespace qv {
namespace {

const char* kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::error:
      return "error";
    case DialogKind::information:
      return "information";
    case DialogKind::warning:
      return "warning";
  }
  return "error";
}

std::string line_of(const Json& object) { return object.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n'; }

std::string shown(const std::string& text) { return displayable_text(text, LineBreaks::keep); }

}  // namespace

std::string json_result_line(int status, const std::string& message) {
  Json object = {{"type", "result"}, {"ok", status == 0}, {"status", status}};
  if (!message.empty()) object["message"] = shown(message);
  return line_of(object);
}

JsonReporter::JsonReporter(std::ostream& out) : out_(out) {}

void JsonReporter::emit(const Json& object) { out_ << line_of(object) << std::flush; }

void JsonReporter::status(const std::string& text) { emit({{"type", "status"}, {"text", shown(text)}}); }

void JsonReporter::progress(double fraction) { emit({{"type", "progress"}, {"fraction", fraction}}); }

void JsonReporter::dialog(DialogKind kind, const std::string& text) {
  emit({{"type", "dialog"}, {"kind", kind_name(kind)}, {"text", shown(text)}});
}

void JsonReporter::write_value(std::string_view name, const std::string& text) {
  values_[std::string(name)] = text;
  emit({{"type", "value"}, {"name", name}, {"text", shown(text)}});
}

// What the window derives again has no place in a script's reports.
void JsonReporter::refresh(Refresh) {}

void JsonReporter::download_progress(const DownloadReport& report) {
  emit({{"type", "progress"},
        {"fraction", report.fraction},
        {"text", shown(report.text)},
        {"received", report.received},
        {"total", report.total}});
}

void JsonReporter::output(const std::string& text) { emit({{"type", "output"}, {"text", shown(text)}}); }

void JsonReporter::result(int status, const std::string& message) {
  out_ << json_result_line(status, message) << std::flush;
}

std::string JsonReporter::value(std::string_view name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? std::string() : found->second;
}

}  // namespace qv
