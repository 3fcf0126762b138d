// The endpoint fields worked out from the server address, on a task thread while the player types.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/app_state.h"
#include "app/fields.h"
#include "app/form_values.h"
#include "app/reporter.h"
#include "app/settings_form.h"
#include "support/quiet_reporter.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace value = form_value;
using testing_support::QuietReporter;

// Fields in which the player types into one of them right after the n-th reading of the patches URL,
// which is the last of the endpoint fields a flow reads before it writes what it worked out.
class FieldsTypedInto : public PlainFields {
 public:
  std::string text(std::string_view name) const override {
    std::string read = PlainFields::text(name);
    if (name == value::PATCHES_URL && ++_patches_reads == typed_after_read && typing) typing();
    return read;
  }

  int typed_after_read = 1;
  std::function<void()> typing;

 private:
  mutable int _patches_reads = 0;
};

TEST(SettingsForm, WhatThePlayerTypesWhileAFlowWorksOutTheEndpointsStands) {
  struct Case {
    const char* flow;
    int typed_after_read;
    std::function<void(AppState&)> run;
  };
  QuietReporter reporter;
  const std::vector<Case> cases = {
      {"the re-derivation", 1, [](AppState& state) { sync_from_server_field(state); }},
      {"a save", 2, [&reporter](AppState& state) { save_current_config(state, reporter); }},
  };
  for (const auto& [flow, typed_after_read, run] : cases) {
    SCOPED_TRACE(flow);
    testing_support::TempDir dir;
    FieldsTypedInto fields;
    AppState state(dir.path() / "config.json", dir.path(), fields, dir.path());
    fields.take_from_config(state.config_snapshot());
    fields.set_text(value::SERVER_ADDRESS, "play.example");
    fields.set_text(value::AUTH_URL, "http://old.example:8787");
    fields.typed_after_read = typed_after_read;
    fields.typing = [&fields] { fields.set_text(value::AUTH_URL, "http://typed.example:1"); };

    run(state);

    EXPECT_EQ(fields.text(value::AUTH_URL), "http://typed.example:1");
    EXPECT_EQ(fields.text(value::PATCHES_URL), "http://play.example:8790");  // untouched by the player: derived
  }
}

}  // namespace
}  // namespace qv
