#pragma once

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QLineEdit>
#include <QString>
#include <stdexcept>

namespace qv::testing_support {

// The ways an entry's text changes without a keystroke: through the accessibility interface, as an
// on-screen keyboard or dictation sets it (its value, or its editable text), or by the program.
enum class TextRoute { accessible_value, accessible_editable_text, set_text };

inline void put_text(QLineEdit* entry, TextRoute route, const QString& text) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(entry);
  if (accessible == nullptr) throw std::logic_error("an entry without an accessibility interface");
  switch (route) {
    case TextRoute::accessible_value:
      accessible->setText(QAccessible::Value, text);
      return;
    case TextRoute::accessible_editable_text: {
      QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
      if (editable == nullptr) throw std::logic_error("an entry whose text cannot be edited through accessibility");
      editable->replaceText(0, accessible->textInterface()->characterCount(), text);
      return;
    }
    case TextRoute::set_text:
      entry->setText(text);
      return;
  }
}

}  // namespace qv::testing_support

Q_DECLARE_METATYPE(qv::testing_support::TextRoute)
