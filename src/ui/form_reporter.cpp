#include "ui/form_reporter.h"

#include <future>
#include <memory>

#include "ui/launcher_app.h"

#include "app/form_values.h"
#include "core/text.h"

namespace qv {

// The speed and time left belong to a download's line alone: any other status ("Installing game
// files…") ends them, before it shows.
void FormReporter::status(const std::string& text) {
  app_.ui_queue_.post([this] { app_.rate_line_->clear(); });
  app_.set_status(text);
}

void FormReporter::progress(double fraction) { app_.set_progress(fraction); }

void FormReporter::dialog(DialogKind kind, const std::string& text) {
  if (kind == DialogKind::error) app_.state().remember_failure(text);
  app_.post_dialog(kind, text);
}

std::optional<bool> FormReporter::ask(const Question& question) {
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> answered = answer->get_future();
  app_.ui_queue_.post([this, question, answer] {
    Question shown = question;
    shown.text = displayable_text(question.text, LineBreaks::keep);
    answer->set_value(app_.hooks_.ask(app_.root.get(), shown));
  });
  return answered.get();
}

void FormReporter::download_progress(const DownloadReport& report) {
  app_.set_progress_msg(report.text, report.fraction);
  app_.ui_queue_.post([this, report] { app_.rate_line_->show(report); });
}

void FormReporter::write_value(std::string_view name, const std::string& text) {
  // A label's text may quote a server; the patch URL is a field the flows read back, kept as it came.
  app_.ui_queue_.post([this, name = std::string(name), text] {
    app_.form_.set_text(name, name == form_value::PATCHES_URL ? text : displayable_text(text, LineBreaks::keep));
  });
}

void FormReporter::refresh(Refresh what) {
  app_.ui_queue_.post([this, what] {
    switch (what) {
      case Refresh::play_state:
        app_._refresh_play_state();
        break;
      case Refresh::client_hint:
        app_._update_client_hint();
        break;
      case Refresh::top_bar:
        app_._sync_top_bar();
        break;
    }
  });
}

}  // namespace qv
