#pragma once

#include <string_view>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace qv {

class FormModel;

// Ties a widget to a form value. Every write of the value shows in the widget (on the UI thread,
// posted when the write came from a task); the entry writes every change of its text into the
// value, and the check box every click. A widget that is gone is skipped.

void bind_line_edit(FormModel& form, std::string_view name, QLineEdit* entry);
void bind_check_box(FormModel& form, std::string_view name, QCheckBox* box);
// An ElidedLabel shows the value as its whole text.
void bind_label(FormModel& form, std::string_view name, QLabel* label);

// The bar shows a number value read as a fraction from 0.0 to 1.0.
void bind_progress_bar(FormModel& form, std::string_view name, QProgressBar* bar);

// Steps of the progress bar for the fraction 1.0.
inline constexpr int PROGRESS_STEPS = 1000;

}  // namespace qv
