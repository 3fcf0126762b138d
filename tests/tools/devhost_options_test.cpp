#include "options.h"

#include <gtest/gtest.h>

namespace qv::devhost {
namespace {

// The complaint of a refused command line: its last line, after the usage.
std::string complaint_of(const std::vector<std::string>& args) {
  const Command command = parse_command(args);
  const auto* bad = std::get_if<BadUsage>(&command);
  if (bad == nullptr) return "<not refused>";
  const auto start = bad->text.rfind("\nerror: ");
  return start == std::string::npos ? bad->text : bad->text.substr(start + 1);
}

TEST(DevhostOptions, RefusedArgumentsAreNamed) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"publish", "dir"}, "error: publish needs --version\n"},
      {{"publish", "--version", "1"}, "error: publish needs the FOLDER to publish\n"},
      {{"publish", "dir", "--version"}, "error: --version expects a value\n"},
      {{"publish", "dir", "--version="}, "error: --version= expects a value\n"},
      {{"publish", "dir", "--version", "1", "--valid-for", "3y"},
       "error: unusable value for --valid-for: '3y' (say 90s, 30m, 12h, 7d or 2w)\n"},
      {{"publish", "dir", "other", "--version", "1"}, "error: unrecognized argument: other\n"},
      {{"publish", "dir", "--bogus"}, "error: unrecognized argument: --bogus\n"},
      {{"publish-index"}, "error: publish-index needs the ARCHIVE to index\n"},
      {{"publish-index", "a.zip", "--manifest"}, "error: --manifest expects a value\n"},
      {{"publish-index", "a.zip", "--data="}, "error: --data= expects a value\n"},
      {{"go-live"}, "error: go-live needs the VERSION of the coming build\n"},
      {{"go-live", "1", "--patches"}, "error: --patches expects a value\n"},
      {{"go-live", "1", "2"}, "error: unrecognized argument: 2\n"},
      {{"fingerprint", "x"}, "error: unrecognized argument: x\n"},
      {{"fingerprint", "--patches", "p"}, "error: unrecognized argument: --patches\n"},
      {{"invite"}, "error: invite needs the ADDRESS friends reach you at\n"},
      {{"invite", "a", "b"}, "error: unrecognized argument: b\n"},
      {{"rotate-key", "--data"}, "error: --data expects a value\n"},
      {{"--auth-port", "70000"}, "error: unusable value for --auth-port: '70000'\n"},
      {{"--data"}, "error: --data expects a value\n"},
      {{"--bogus"}, "error: unrecognized argument: --bogus\n"},
  };
  for (const auto& [args, complaint] : cases) EXPECT_EQ(complaint_of(args), complaint) << args.back();
}

TEST(DevhostOptions, EachCommandTakesItsOptionsInBothSpellings) {
  const Command publish = parse_command({"publish", "--stub", "dir", "--version=1.2", "--exe", "bin/G.exe",
                                         "--patches=p", "--data", "d", "--unsigned", "--upcoming", "--valid-for=2w"});
  const auto& options = std::get<PublishOptions>(publish);
  EXPECT_EQ(options.folder, "dir");
  EXPECT_EQ(options.version, "1.2");
  EXPECT_TRUE(options.stub);
  EXPECT_EQ(options.exe_relative, "bin/G.exe");
  EXPECT_EQ(options.patches_dir, "p");
  EXPECT_EQ(options.data_dir, "d");
  EXPECT_FALSE(options.sign);
  EXPECT_TRUE(options.upcoming);
  EXPECT_EQ(options.valid_for, std::chrono::weeks(2));

  const Command index_command =
      parse_command({"publish-index", "--unsigned", "a.zip", "--manifest=m.json", "--data", "d"});
  const auto& index = std::get<PublishIndexOptions>(index_command);
  EXPECT_EQ(index.archive, "a.zip");
  EXPECT_EQ(index.manifest, "m.json");
  EXPECT_EQ(index.data_dir, "d");
  EXPECT_FALSE(index.sign);

  const Command go_live_command = parse_command({"go-live", "--data=d", "2", "--patches", "p"});
  const auto& go_live = std::get<GoLiveOptions>(go_live_command);
  EXPECT_EQ(go_live.version, "2");
  EXPECT_EQ(go_live.patches_dir, "p");
  EXPECT_EQ(go_live.data_dir, "d");

  const Command invite_command = parse_command({"invite", "--data", "d", "host:9000"});
  const auto& invite = std::get<InviteOptions>(invite_command);
  EXPECT_EQ(invite.address, "host:9000");
  EXPECT_EQ(invite.data_dir, "d");

  const Command rotate_command = parse_command({"rotate-key", "--patches=p", "--data=d"});
  const auto& rotate = std::get<RotateKeyOptions>(rotate_command);
  EXPECT_EQ(rotate.patches_dir, "p");
  EXPECT_EQ(rotate.data_dir, "d");

  EXPECT_TRUE(std::holds_alternative<ShowUsage>(parse_command({"go-live", "--help"})));
}

}  // namespace
}  // namespace qv::devhost
