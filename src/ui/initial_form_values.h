#pragma once

#include "core/json_text.h"
#include "ui/form_model.h"

namespace qv {

// The eleven status values, with the texts the window starts with.
void add_status_values(FormModel& form);

// The thirteen field values, from the configuration record (initial_field_values).
void add_field_values(FormModel& form, const Json& config);

}  // namespace qv
