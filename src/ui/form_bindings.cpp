#include "ui/form_bindings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <algorithm>
#include <cmath>
#include <string>

#include "ui/elided_label.h"
#include "ui/form_model.h"
#include "ui/qt_text.h"

namespace qv {

void bind_line_edit(FormModel& form, std::string_view name, QLineEdit* entry) {
  const std::string key(name);
  entry->setText(to_qstring(form.text(key)));
  // Every change of the text is written, whatever made it: a keystroke, a paste, an on-screen
  // keyboard or dictation through the accessibility interface, the program. The model's own write
  // shows in the entry as a change too; it already holds that text and is not written again, so
  // the two directions cannot loop.
  QObject::connect(entry, &QLineEdit::textChanged, entry, [&form, key](const QString& text) {
    std::string value = to_utf8(text);
    if (form.text(key) != value) form.set_text(key, std::move(value));
  });
  form.observe(key, [&form, key, entry = QPointer<QLineEdit>(entry)] {
    if (!entry) return;
    const QString text = to_qstring(form.text(key));
    // The user's own edit comes back here as a write: leave the entry and its cursor alone.
    if (entry->text() == text) return;
    const int cursor = entry->cursorPosition();
    entry->setText(text);
    entry->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
  });
}

void bind_check_box(FormModel& form, std::string_view name, QCheckBox* box) {
  const std::string key(name);
  box->setChecked(form.flag(key));
  QObject::connect(box, &QCheckBox::clicked, box, [&form, key](bool checked) { form.set_flag(key, checked); });
  form.observe(key, [&form, key, box = QPointer<QCheckBox>(box)] {
    if (box) box->setChecked(form.flag(key));
  });
}

namespace {

void show_in_label(QLabel& label, const QString& text) {
  if (auto* elided = dynamic_cast<ElidedLabel*>(&label)) {
    elided->set_whole_text(text);
  } else {
    label.setText(text);
  }
}

}  // namespace

void bind_label(FormModel& form, std::string_view name, QLabel* label) {
  const std::string key(name);
  // A label's text may quote a server ("<h1>502 Bad Gateway</h1>"): shown as it is, never as markup.
  label->setTextFormat(Qt::PlainText);
  show_in_label(*label, to_qstring(form.text(key)));
  form.observe(key, [&form, key, label = QPointer<QLabel>(label)] {
    if (label) show_in_label(*label, to_qstring(form.text(key)));
  });
}

void bind_progress_bar(FormModel& form, std::string_view name, QProgressBar* bar) {
  const std::string key(name);
  auto show = [&form, key](QProgressBar& target) {
    const double fraction = std::clamp(form.number(key), 0.0, 1.0);
    target.setValue(static_cast<int>(std::lround(fraction * PROGRESS_STEPS)));
  };
  bar->setRange(0, PROGRESS_STEPS);
  show(*bar);
  form.observe(key, [show, bar = QPointer<QProgressBar>(bar)] {
    if (bar) show(*bar);
  });
}

}  // namespace qv
