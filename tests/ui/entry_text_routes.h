#pragma once

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <stdexcept>

namespace qv::testing_support {

// The ways an entry's text changes without a keystroke: through the accessibility interface, as an
// on-screen keyboard or dictation sets it (its value, or its editable text), pasted over the
// entry's text, or by the program.
enum class TextRoute { accessible_value, accessible_editable_text, paste, set_text };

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
    case TextRoute::paste:
      QGuiApplication::clipboard()->setText(text);
      entry->selectAll();
      entry->paste();
      return;
    case TextRoute::set_text:
      entry->setText(text);
      return;
  }
}

// A column "route" with a row for each way.
inline void add_text_route_rows() {
  QTest::addColumn<TextRoute>("route");
  QTest::newRow("accessibility: value") << TextRoute::accessible_value;
  QTest::newRow("accessibility: editable text") << TextRoute::accessible_editable_text;
  QTest::newRow("pasted") << TextRoute::paste;
  QTest::newRow("the program") << TextRoute::set_text;
}

}  // namespace qv::testing_support

Q_DECLARE_METATYPE(qv::testing_support::TextRoute)
