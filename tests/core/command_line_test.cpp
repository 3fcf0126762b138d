/*
 * Feeds argument lists to parse_command_line and checks which of three outcomes comes back: a
 * RunLauncher with the options filled in, a ShowHelp with its text, or a UsageError with its
 * complaint. The result is a variant, so each test first establishes which alternative it holds
 * and then reads the fields. The accepting tests come first and pin values down to the byte or
 * character; the refusing ones are tables of argument lists, some paired with the exact complaint.
 * Those complaints are compared whole, so rewording one in the parser means changing it here too.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Stands in for the launcher's own settings path. Its folder, /app, is also what the help test
// expects to find in the text.
const std::filesystem::path DEFAULT = "/app/config.json";

// Reduces a parse to the settings path. A refusal or a help result becomes "<not run>", which no
// case expects, so it shows up as a readable mismatch instead of an exception.
std::filesystem::path config_of(const std::vector<std::string>& args) {
  const CommandLine parsed = parse_command_line(args, DEFAULT);
  const auto* run = std::get_if<RunLauncher>(&parsed);
  return run ? run->config_path : std::filesystem::path("<not run>");
}

TEST(CommandLine, ConfigPathInBothSpellingsKeptAsGiven) {
  EXPECT_EQ(config_of({}), DEFAULT);
  // A relative path stays relative: it is not joined to /app, the folder of the default.
  EXPECT_EQ(config_of({"--config", "sub/x.json"}), "sub/x.json");
  EXPECT_EQ(config_of({"--config=sub/x.json"}), "sub/x.json");
}

TEST(CommandLine, SupportReportTakesItsFileInBothSpellings) {
  // The two lists differ in order as well as in spelling, so --server has to be accepted both
  // before and after the command it belongs to.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--support-report", "out/r.zip", "--server", "h"},
                                                                {"--server=h", "--support-report=out/r.zip"}}) {
    const CommandLine parsed = parse_command_line(args, DEFAULT);
    const auto* run = std::get_if<RunLauncher>(&parsed);
    ASSERT_NE(run, nullptr) << args[0];
    EXPECT_EQ(run->command, Command::support_report);
    EXPECT_EQ(run->report_path, "out/r.zip");
    EXPECT_EQ(run->server, "h");
  }
}

TEST(CommandLine, PredownloadTakesTheServerTheKeyAndALimit) {
  const CommandLine parsed = parse_command_line(
      {"--predownload", "--server", "h", "--limit-rate", "5M", "--trust-key", "ABCD", "--json"}, DEFAULT);
  const auto* run = std::get_if<RunLauncher>(&parsed);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->command, Command::predownload);
  EXPECT_EQ(run->server, "h");
  // The suffix counts in powers of 1024: 5M is 5,242,880 bytes per second, not 5,000,000.
  EXPECT_EQ(run->limit_rate, 5 * 1024 * 1024);
  EXPECT_EQ(run->trust_key, "ABCD");
}

TEST(CommandLine, PlayTakesLaunchOptionsInBothSpellings) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--play", "--user", "ana", "--launch-wrapper", "env 'A=1 2' %command% -x"},
           {"--launch-wrapper=env 'A=1 2' %command% -x", "--play", "--user=ana"}}) {
    const CommandLine parsed = parse_command_line(args, DEFAULT);
    const auto* run = std::get_if<RunLauncher>(&parsed);
    ASSERT_NE(run, nullptr) << args[0];
    // The wrapper comes through as one string with its quotes and %command% untouched. The parser
    // neither splits it into words nor puts the game's command in.
    EXPECT_EQ(run->launch_wrapper, "env 'A=1 2' %command% -x");
  }
}

TEST(CommandLine, MoveGameTakesItsFolder) {
  const CommandLine parsed = parse_command_line({"--move-game", "/mnt/games/Quarnvale"}, DEFAULT);
  const auto* run = std::get_if<RunLauncher>(&parsed);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->command, Command::move_game);
  EXPECT_EQ(run->move_target, "/mnt/games/Quarnvale");
}

TEST(CommandLine, AnyCommandTakesAProxy) {
  // A proxy needs some command beside it; without one it is refused, as the tables further down
  // show.
  const CommandLine parsed = parse_command_line({"--check", "--proxy=socks5h://127.0.0.1:1080"}, DEFAULT);
  const auto* run = std::get_if<RunLauncher>(&parsed);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->proxy, "socks5h://127.0.0.1:1080");
}

// The scheme handler's option takes the link as one opaque argument, whatever it looks like, and
// nothing may follow it: a link that broke out of its quotes leaves arguments behind and is refused.
TEST(CommandLine, TheLinkOptionTakesOneOpaqueArgumentAndNothingAfterIt) {
  const std::string huge(100 * 1024, 'a');
  // Several of these look like options of the launcher itself. Taken as a link, "--help" must
  // still give a RunLauncher and not the help text.
  for (const std::string& link : {std::string("quarnvale://gamebox/?key=ABCD"), std::string("--config=/etc/passwd"),
                                  std::string("--help"), std::string("a \"b\" 'c'"), std::string("x\n\x1b[2J"), huge}) {
    // Options may come before --open-link, as --config does in the second list, since the rule
    // concerns what follows the link.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--open-link", link}, {"--config", "c.json", "--open-link", link}}) {
      const CommandLine parsed = parse_command_line(args, DEFAULT);
      const auto* run = std::get_if<RunLauncher>(&parsed);
      // Shows the first 40 characters at most, so a failure with the 100 KiB link does not flood
      // the output.
      ASSERT_NE(run, nullptr) << link.substr(0, 40);
      EXPECT_EQ(run->command, Command::window);
      EXPECT_EQ(run->open_link, link);
    }
  }
  // From the menu, where the desktop leaves out the link's place: the window alone.
  const CommandLine alone = parse_command_line({"--open-link"}, DEFAULT);
  ASSERT_TRUE(std::holds_alternative<RunLauncher>(alone));
  // An empty open_link means that no link was given. That is why an empty link passed explicitly
  // is refused in the list below and not treated as absent.
  EXPECT_EQ(std::get<RunLauncher>(alone).open_link, "");
  // The last entry is the exception among the options: --open-link has no spelling with "=", so
  // the link has to be an argument of its own.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--check", "--open-link"},
                                             {"--open-link", ""},
                                             {"--open-link", "quarnvale://x", "--config", "/tmp/evil.json"},
                                             {"--open-link", "quarnvale://x\"", "--server", "evil"},
                                             {"--open-link", "a", "--open-link", "b"},
                                             {"--check", "--open-link", "quarnvale://x"},
                                             {"--open-link=quarnvale://x"}}) {
    EXPECT_TRUE(std::holds_alternative<UsageError>(parse_command_line(args, DEFAULT))) << args.back();
  }
}

TEST(CommandLine, RatesReadAsCurlWritesThem) {
  // No value and zero are different answers: "0" is a valid rate, while malformed text gives
  // nullopt. 1.5M is 1.5 × 1,048,576 = 1,572,864, written as 3 × 512 × 1024 to stay in whole
  // numbers. 2G is shifted as a 64-bit value because 2^31 does not fit a 32-bit int, and 1e30G is
  // beyond even 64 bits.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"5M", 5 * 1024 * 1024},  {"500k", 500 * 1024},
      {"1.5M", 3 * 512 * 1024}, {"2G", std::int64_t{2} << 30},
      {"1000", 1000},           {"0", 0},
      {"", std::nullopt},       {"M", std::nullopt},
      {"5 M", std::nullopt},    {"5MB", std::nullopt},
      {"-5M", std::nullopt},    {"1e30G", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(parse_rate(text), bytes) << text;
}

TEST(CommandLine, HelpShowsTheDescriptionAndWhereTheFilesAreKept) {
  for (const char* flag : {"-h", "--help"}) {
    const CommandLine parsed = parse_command_line({flag}, DEFAULT);
    ASSERT_TRUE(std::holds_alternative<ShowHelp>(parsed));
    const std::string& text = std::get<ShowHelp>(parsed).text;
    EXPECT_NE(text.find("Quarnvale launcher"), std::string::npos);
    // The folder named in the help comes from the default path handed to the parser, so the text
    // follows the place where the launcher keeps its files.
    EXPECT_NE(text.find("The launcher keeps its settings (config.json), the game (Game) and the launch log in " +
                        DEFAULT.parent_path().string() + "."),
              std::string::npos)
        << text;
  }
}

TEST(CommandLine, UnknownArgumentOrMissingPathIsAUsageError) {
  // An empty value is refused in both spellings alike.
  const std::vector<std::vector<std::string>> refused = {
      {"--bogus"},
      {"--config"},
      {"--config="},
      {"--config", ""},
      {"x"},
      {"--check", "--server="},
      {"--check", "--server", ""},
      {"--play", "--user="},
      {"--play", "--user", ""},
      {"--verify", "--server", "host"},
      {"--support-report"},
      {"--support-report="},
      {"--check", "--support-report", "r.zip"},
      {"--support-report", "r.zip", "--verify"},
      {"--install", "--limit-rate", "fast"},
      {"--install", "--limit-rate=5X"},
      {"--install", "--limit-rate", "-1M"},
      {"--limit-rate", "5M"},
      {"--predownload", "--install"},
      {"--install", "--launch-wrapper", "gamemoderun %command%"},
      {"--move-game"},
      {"--proxy", "http://proxy:3128"},
      {"--move-game", "/d", "--check"},
      {"--install", "--move-game", "/d"},
      {"--play", "--user", "ana", "--launch-wrapper="},
      {"--predownload", "--force"},
      {"--predownload", "--support-report", "r.zip"},
  };
  for (const auto& args : refused) {
    const CommandLine parsed = parse_command_line(args, DEFAULT);
    // Has to be an ASSERT: std::get throws when the variant holds another alternative, so the
    // lines after it must not run then.
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << args.back();
    EXPECT_TRUE(std::get<UsageError>(parsed).text.starts_with("usage: "));
    // None of these lists contains --json, so the mark for the result line has to stay unset.
    EXPECT_FALSE(std::get<UsageError>(parsed).json);
  }
}

// Each option that goes only with some commands, given with one it does not go with, is refused
// with the commands it goes with; the first rule broken is the one named.
TEST(CommandLine, AnOptionWithACommandItDoesNotGoWithNamesTheCommandsItGoesWith) {
  // Two entries fix the order of the rules. "--check --host --force" breaks two of them and names
  // --force, although --host was typed first, so the order of the rules decides and not that of
  // the arguments. "--support-report r.zip --play" also lacks --user, yet the clash of two
  // commands is reported first, against the later one.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--check", "--force"}, "argument --force: only with --install"},
      {{"--install", "--host"}, "argument --host: only with --play"},
      {{"--check", "--open-link"}, "argument --open-link: only without a command"},
      {{"--json"}, "argument --json: only with a command"},
      {{"--limit-rate", "5M"}, "argument --limit-rate: only with a command"},
      {{"--install", "--password-stdin"}, "argument --password-stdin: only with --play"},
      {{"--install", "--user", "ana"}, "argument --user: only with --play"},
      {{"--proxy", "none"}, "argument --proxy: only with a command"},
      {{"--check", "--launch-wrapper", "x %command%"}, "argument --launch-wrapper: only with --play"},
      {{"--verify", "--server", "h"}, "argument --server: only with a command other than --verify"},
      {{"--server", "h"}, "argument --server: only with a command other than --verify"},
      {{"--check", "--trust-key", "AB"},
       "argument --trust-key: only with --install, --play, --repair or --predownload"},
      {{"--verify", "--trust-new-key"},
       "argument --trust-new-key: only with --install, --play, --repair or --predownload"},
      {{"--play"}, "argument --play: needs --user NAME"},
      {{"--check", "--host", "--force"}, "argument --force: only with --install"},
      {{"--check", "--install"}, "argument --install: not allowed with argument --check"},
      {{"--check", "--move-game=/d"}, "argument --move-game: not allowed with argument --check"},
      {{"--support-report", "r.zip", "--play"}, "argument --play: not allowed with argument --support-report"},
  };
  for (const auto& [args, complaint] : cases) {
    const CommandLine parsed = parse_command_line(args, DEFAULT);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << complaint;
    EXPECT_EQ(std::get<UsageError>(parsed).complaint, complaint);
  }
}

// A limit the settings would not keep is refused with their rule, a negative one as well: it is a
// value, not an option left without its argument.
TEST(CommandLine, ASpeedLimitUnderTheLeastIsRefusedWithTheSettingsRule) {
  const std::string rule = "Download speed limit must be at least 0.1 MB/s (100K), or 0 for none.";
  // Each complaint about the limit ends with the value as it was typed. 99K is 101,376 bytes, just
  // under the least of 100K, or 102,400. "--json" in the value's place counts as the next option,
  // whereas "-5" counts as a number.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--install", "--limit-rate", "-5"}, "argument --limit-rate: " + rule + " (-5)"},
      {{"--install", "--limit-rate=-0.5M"}, "argument --limit-rate: " + rule + " (-0.5M)"},
      {{"--install", "--limit-rate", "1"}, "argument --limit-rate: " + rule + " (1)"},
      {{"--install", "--limit-rate", "99K"}, "argument --limit-rate: " + rule + " (99K)"},
      {{"--install", "--limit-rate", "--json"}, "argument --limit-rate: expected one argument"},
  };
  for (const auto& [args, complaint] : cases) {
    SCOPED_TRACE(args.back());
    const CommandLine parsed = parse_command_line(args, DEFAULT);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    EXPECT_EQ(std::get<UsageError>(parsed).complaint, complaint);
  }
  // The accepted side of the same limit: 100K is exactly the least, 0.1M is about 104,857 bytes
  // and so just above it, and 0 passes because it stands for no limit.
  for (const char* rate : {"0", "100K", "0.1M", "5M"}) {
    SCOPED_TRACE(rate);
    EXPECT_TRUE(std::holds_alternative<RunLauncher>(parse_command_line({"--install", "--limit-rate", rate}, DEFAULT)));
  }
}

// Under --json even wrong arguments end with the result line, which carries the complaint alone.
TEST(CommandLine, WrongArgumentsUnderJsonAreMarkedForTheResultLine) {
  const CommandLine parsed = parse_command_line({"--json", "--install", "--host"}, DEFAULT);
  ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
  // The mark must survive the refusal, since a UsageError carries no RunLauncher from which the
  // caller could learn that --json was given.
  EXPECT_TRUE(std::get<UsageError>(parsed).json);
  EXPECT_EQ(std::get<UsageError>(parsed).complaint, "argument --host: only with --play");
}

}  // namespace
}  // namespace qv
