// The endpoint fields worked out from the server address, on a task thread while the player types.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/fields.h"
#include "app/form_values.h"
#include "app/reporter.h"
#include "app/settings_form.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "net/proxy.h"
#include "net/speed_limit.h"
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
    if (name == value::PATCHES_URL && ++patches_reads_ == typed_after_read && typing) typing();
    return read;
  }

  int typed_after_read = 1;
  std::function<void()> typing;

 private:
  mutable int patches_reads_ = 0;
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

// The limit typed in the advanced settings, as a save writes it at download_speed_limit.
TEST(SettingsForm, TheSpeedLimitAsSaved) {
  struct Case {
    const char* typed;
    Json current;  // the record's value, null when it has none
    std::optional<Json> saved;
  };
  const std::vector<Case> cases = {
      {"", Json(), std::nullopt},  // a record without a limit stays without the key
      {"  ", Json(), std::nullopt},
      {"", Json(5), Json(0)},  // emptied: no limit, and an older reading of the file stays valid
      {"0", Json(), Json(0)},
      {"5", Json(), Json(5)},
      {" 2.5 ", Json(), Json(2.5)},
      {"1,5", Json(), Json(1.5)},                  // a comma as the decimal mark
      {"99999999999", Json(), Json(99999999999)},  // beyond any line: saved, read as no limit
      {"5", Json(5), std::nullopt},                // as the field first showed it: left alone
      {"abc", Json("abc"), std::nullopt},          // nonsense from the file is not the player's to answer for
  };
  for (const auto& [typed, current, saved] : cases) {
    SCOPED_TRACE(typed);
    const auto got = speed_limit_to_save(typed, current);
    ASSERT_EQ(got.has_value(), saved.has_value());
    if (saved) {
      EXPECT_EQ(got->dump(), saved->dump());
    }
  }
  for (const char* typed : {"abc", "-1", "5 MB", "1e999", "nan", "1.5.2"}) {
    SCOPED_TRACE(typed);
    try {
      speed_limit_to_save(typed, Json());
      ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), "Download speed limit must be a number of MB/s, or empty for none.");
    }
  }
}

// A save applies the limit to the process at once, and a limit that is no number changes nothing.
TEST(SettingsForm, ASaveAppliesTheSpeedLimit) {
  QuietReporter reporter;
  testing_support::TempDir dir;
  PlainFields fields;
  AppState state(dir.path() / "config.json", dir.path(), fields, dir.path());
  fields.take_from_config(state.config_snapshot());
  EXPECT_EQ(download_speed_limit(), 0);

  fields.set_text(value::DOWNLOAD_SPEED_LIMIT, "2");
  save_current_config(state, reporter);
  EXPECT_EQ(download_speed_limit(), 2 * 1024 * 1024);
  EXPECT_EQ(decode_json_body(testing_support::read_file(dir.path() / "config.json"))["download_speed_limit"], Json(2));

  fields.set_text(value::DOWNLOAD_SPEED_LIMIT, "fast");
  EXPECT_THROW(save_current_config(state, reporter), Failure);
  EXPECT_EQ(download_speed_limit(), 2 * 1024 * 1024);
  EXPECT_EQ(state.config_value(DOWNLOAD_SPEED_LIMIT_KEY), Json(2));

  fields.set_text(value::DOWNLOAD_SPEED_LIMIT, "");
  save_current_config(state, reporter);
  EXPECT_EQ(download_speed_limit(), 0);
}

// Launch options are checked at every save and kept trimmed; blank ones leave a record without the
// key as it was.
TEST(SettingsForm, ASaveKeepsUsableLaunchOptionsAndRefusesOthersWithASentence) {
  QuietReporter reporter;
  testing_support::TempDir dir;
  PlainFields fields;
  AppState state(dir.path() / "config.json", dir.path(), fields, dir.path());
  fields.take_from_config(state.config_snapshot());
  const auto saved = [&] { return decode_json_body(testing_support::read_file(dir.path() / "config.json")); };

  save_current_config(state, reporter);
  EXPECT_FALSE(saved().contains(LAUNCH_WRAPPER_KEY));

  fields.set_text(value::LAUNCH_WRAPPER, "  env \"VAR=a b\" %command% -extra ");
  save_current_config(state, reporter);
  EXPECT_EQ(saved()[std::string(LAUNCH_WRAPPER_KEY)], Json("env \"VAR=a b\" %command% -extra"));
  EXPECT_EQ(saved()["client_args_extra"], Json::array());

  for (const char* typed : {"gamemoderun", "%command% -extra", "VAR=1 %command%"}) {
    SCOPED_TRACE(typed);
    fields.set_text(value::LAUNCH_WRAPPER, typed);
    try {
      save_current_config(state, reporter);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
      EXPECT_TRUE(std::string(failure.what()).starts_with("Launch options must ")) << failure.what();
    }
    EXPECT_EQ(saved()[std::string(LAUNCH_WRAPPER_KEY)], Json("env \"VAR=a b\" %command% -extra"));
  }

  fields.set_text(value::LAUNCH_WRAPPER, "");
  save_current_config(state, reporter);
  EXPECT_EQ(saved()[std::string(LAUNCH_WRAPPER_KEY)], Json(""));
}

// The proxy field: empty for the system's proxy, "none" for none, else a URL checked at every save
// with the command line's sentence. It shows the saved proxy's password masked, and a save that
// leaves that text alone keeps the password.
TEST(SettingsForm, ASaveKeepsAUsableProxyAndRefusesOthersWithTheCommandLinesSentence) {
  QuietReporter reporter;
  testing_support::TempDir dir;
  PlainFields fields;
  AppState state(dir.path() / "config.json", dir.path(), fields, dir.path());
  fields.take_from_config(state.config_snapshot());
  const auto saved = [&] { return decode_json_body(testing_support::read_file(dir.path() / "config.json")); };
  EXPECT_EQ(fields.text(value::PROXY), "");

  fields.set_text(value::PROXY, " http://ana:s3cret@proxy.example:3128 ");
  save_current_config(state, reporter);
  EXPECT_EQ(saved()[std::string(PROXY_KEY)], Json("http://ana:s3cret@proxy.example:3128"));
  EXPECT_EQ(configured_proxy(), "http://ana:s3cret@proxy.example:3128");
  // The next start shows it masked; saving that text keeps the password.
  fields.take_from_config(state.config_snapshot());
  EXPECT_EQ(fields.text(value::PROXY), "http://ana:***@proxy.example:3128");
  save_current_config(state, reporter);
  EXPECT_EQ(saved()[std::string(PROXY_KEY)], Json("http://ana:s3cret@proxy.example:3128"));
  // Another port typed beside the mask: the password stays the saved one.
  fields.set_text(value::PROXY, "http://ana:***@proxy.example:8080");
  save_current_config(state, reporter);
  EXPECT_EQ(saved()[std::string(PROXY_KEY)], Json("http://ana:s3cret@proxy.example:8080"));
  fields.set_text(value::PROXY, "http://ana:s3cret@proxy.example:3128");
  save_current_config(state, reporter);

  for (const char* typed : {"proxy.example:3128", "socks4://proxy.example", "http://"}) {
    SCOPED_TRACE(typed);
    fields.set_text(value::PROXY, typed);
    try {
      save_current_config(state, reporter);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(std::optional<std::string>(failure.what()), proxy_problem(typed));
    }
    EXPECT_EQ(saved()[std::string(PROXY_KEY)], Json("http://ana:s3cret@proxy.example:3128"));
    EXPECT_EQ(configured_proxy(), "http://ana:s3cret@proxy.example:3128");
  }

  fields.set_text(value::PROXY, "none");
  save_current_config(state, reporter);
  EXPECT_EQ(saved()[std::string(PROXY_KEY)], Json(""));
  EXPECT_EQ(configured_proxy(), "");
  fields.take_from_config(state.config_snapshot());
  EXPECT_EQ(fields.text(value::PROXY), "none");

  fields.set_text(value::PROXY, "");
  save_current_config(state, reporter);
  EXPECT_FALSE(saved().contains(PROXY_KEY));
  EXPECT_EQ(configured_proxy(), std::nullopt);
}

}  // namespace
}  // namespace qv
