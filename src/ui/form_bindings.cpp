#include "ui/form_bindings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <algorithm>
#include <cmath>

#include "ui/form_model.h"
#include "ui/qt_text.h"

namespace qv {

void bind_line_edit(FormModel& form, std::string_view name, QLineEdit* entry) {
  const std::string key(name);
  entry->setText(to_qstring(form.text(key)));
  // textEdited comes from the user only, never from setText, so the two directions cannot loop.
  QObject::connect(entry, &QLineEdit::textEdited, entry,
                   [&form, key](const QString& text) { form.set_text(key, to_utf8(text)); });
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

void bind_label(FormModel& form, std::string_view name, QLabel* label) {
  const std::string key(name);
  // A label's text may quote a server ("<h1>502 Bad Gateway</h1>"): shown as it is, never as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(to_qstring(form.text(key)));
  form.observe(key, [&form, key, label = QPointer<QLabel>(label)] {
    if (label) label->setText(to_qstring(form.text(key)));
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
