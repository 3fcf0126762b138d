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
  _app._ui_queue.post([this] { _app._rate_line->clear(); });
  _app.set_status(text);
}

void FormReporter::progress(double fraction) { _app.set_progress(fraction); }

void FormReporter::dialog(DialogKind kind, const std::string& text) {
  if (kind == DialogKind::error) _app.state().remember_failure(text);
  _app.post_dialog(kind, text);
}

std::optional<bool> FormReporter::ask(const Question& question) {
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> answered = answer->get_future();
  _app._ui_queue.post([this, question, answer] {
    Question shown = question;
    shown.text = displayable_text(question.text, LineBreaks::keep);
    answer->set_value(_app._hooks.ask(_app.root.get(), shown));
  });
  return answered.get();
}

void FormReporter::download_progress(const DownloadReport& report) {
  _app.set_progress_msg(report.text, report.fraction);
  _app._ui_queue.post([this, report] { _app._rate_line->show(report); });
}

void FormReporter::write_value(std::string_view name, const std::string& text) {
  // A label's text may quote a server; the patch URL is a field the flows read back, kept as it came.
  _app._ui_queue.post([this, name = std::string(name), text] {
    _app._form.set_text(name, name == form_value::PATCHES_URL ? text : displayable_text(text, LineBreaks::keep));
  });
}

void FormReporter::refresh(Refresh what) {
  _app._ui_queue.post([this, what] {
    switch (what) {
      case Refresh::play_state:
        _app._refresh_play_state();
        break;
      case Refresh::client_hint:
        _app._update_client_hint();
        break;
      case Refresh::top_bar:
        _app._sync_top_bar();
        break;
    }
  });
}

}  // namespace qv
