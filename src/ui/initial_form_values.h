#pragma once

#include "core/json_text.h"
#include "ui/form_model.h"

namespace qv {

// The eleven status values, with the texts the window starts with.
void add_status_values(FormModel& form);

// The ten field values, from the configuration record: a text takes the record's value as text (a
// number in its decimal form), a flag its truth value. The password always starts empty.
void add_field_values(FormModel& form, const Json& config);

}  // namespace qv
