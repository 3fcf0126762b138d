#include "options.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>

namespace qv::devhost {
namespace {

constexpr const char* USAGE =
    "usage: quarnvale-devhost [options]\n"
    "       quarnvale-devhost publish FOLDER --version V [--stub] [--exe REL] [--patches DIR]\n"
    "                                [--data DIR] [--unsigned] [--upcoming] [--valid-for DURATION]\n"
    "       quarnvale-devhost go-live V [--patches DIR] [--data DIR] [--unsigned]\n"
    "       quarnvale-devhost publish-index ARCHIVE [--manifest FILE] [--data DIR] [--unsigned]\n"
    "       quarnvale-devhost fingerprint [--data DIR]\n"
    "       quarnvale-devhost invite ADDRESS [--data DIR]\n"
    "       quarnvale-devhost rotate-key [--data DIR] [--patches DIR]\n"
    "\n"
    "A small stand-in for a Quarnvale host: the auth service, the game-health answer and the\n"
    "patch (download) service. It does not run a game server on UDP 8788.\n"
    "\n"
    "serve options:\n"
    "  --address ADDR           address to listen on (default 127.0.0.1; 0.0.0.0 for every interface)\n"
    "  --auth-port N            auth service port (default 8787; 0 picks a free port)\n"
    "  --health-port N          game health port (default 8789; 0 picks a free port)\n"
    "  --patches-port N         patch service port (default 8790; 0 picks a free port)\n"
    "  --data DIR               folder for accounts.json (default devhost-data)\n"
    "  --patches DIR            folder served by the patch service (default DATA/patches)\n"
    "  --registration on|off    whether new accounts may register (default on)\n"
    "  --game-status TEXT       status answered by the game health service (default stub)\n"
    "  --patches-base-url URL   patch base URL advertised by the auth health answer\n"
    "  -h, --help               show this help and exit\n"
    "\n"
    "publish options:\n"
    "  --version V              version of the build (letters, digits, '.', '-', '_', '+')\n"
    "  --stub                   mark the build as a placeholder\n"
    "  --exe REL                client path inside the install (default Quarnvale.exe)\n"
    "  --patches DIR            patch folder to publish into (default devhost-data/patches)\n"
    "  --data DIR               folder of the signing key and the publication count (default: the\n"
    "                           folder above the patch folder, devhost-data)\n"
    "  --unsigned               publish without a signature (manifest.json.sig is removed)\n"
    "  --upcoming               publish as the coming build: the current one stays current, and\n"
    "                           launchers may fetch the coming one ahead (a coming build published\n"
    "                           before is replaced)\n"
    "  --valid-for DURATION     how long the signed manifest holds: 90s, 30m, 12h, 7d or 2w (default\n"
    "                           7d); the host signs it again before then while it serves, and\n"
    "                           launchers take no update from it once it has expired\n"
    "\n"
    "go-live V makes the coming build V the current one (same --patches, --data, --unsigned).\n"
    "\n"
    "publish signs manifest.json with the host's Ed25519 key (made on first use, DATA/signing-key,\n"
    "readable by its owner only) in manifest.json.sig and prints the key's fingerprint; players\n"
    "compare it, or give it to the launcher with --trust-key.\n"
    "\n"
    "publish-index writes ARCHIVE's file index beside it (so updates fetch only what changed) and\n"
    "names it in the manifest, whose sha256 must be ARCHIVE's:\n"
    "  --manifest FILE          manifest to add the index to (default manifest.json beside ARCHIVE)\n"
    "  --data DIR               folder of the signing key (default: the folder above the manifest's)\n"
    "  --unsigned               write the manifest without a signature\n"
    "\n"
    "fingerprint prints the fingerprint of the key in DATA (default devhost-data).\n"
    "invite ADDRESS prints the invite link for friends: ADDRESS (HOST, or HOST:PORT when the auth\n"
    "service is not on 8787, either after https:// when it signs players in over TLS) and the key's\n"
    "fingerprint, so their launchers check the key from the first contact.\n"
    "rotate-key makes a new key, has the old one sign a statement naming it (launchers that pinned\n"
    "the old key take the new one through it), and signs DATA/patches/manifest.json (or --patches\n"
    "DIR's) again.\n";

// Walks the arguments and hands out option values in both spellings ("--x V" and "--x=V").
class ArgumentReader {
 public:
  explicit ArgumentReader(const std::vector<std::string>& args, std::size_t start) : args_(args), next_(start) {}

  bool done() const { return next_ >= args_.size(); }
  const std::string& current() const { return args_[next_]; }

  // When the current argument is `name` (with or without "=value"), consumes it and returns its
  // value; a missing value sets `missing`.
  std::optional<std::string> value_of(const std::string& name, bool& missing) {
    const std::string& arg = args_[next_];
    if (arg == name) {
      ++next_;
      if (done()) {
        missing = true;
        return std::string();
      }
      return args_[next_++];
    }
    if (arg.starts_with(name + "=")) {
      ++next_;
      return arg.substr(name.size() + 1);
    }
    return std::nullopt;
  }

  void skip() { ++next_; }

 private:
  const std::vector<std::string>& args_;
  std::size_t next_;
};

}  // namespace

std::optional<std::chrono::seconds> parse_duration(const std::string& text) {
  long long count = 0;
  const char* end = text.data() + text.size();
  const auto [unit, error] = std::from_chars(text.data(), end, count);
  if (error != std::errc() || unit + 1 != end || count < 1) return std::nullopt;
  constexpr long long DAY = 24 * 60 * 60;
  long long each = 0;
  switch (*unit) {
    case 's':
      each = 1;
      break;
    case 'm':
      each = 60;
      break;
    case 'h':
      each = 60 * 60;
      break;
    case 'd':
      each = DAY;
      break;
    case 'w':
      each = 7 * DAY;
      break;
    default:
      return std::nullopt;
  }
  // Beyond some ten thousand years the manifest's time could not be written.
  if (count > 3'000'000'000'000LL / each) return std::nullopt;
  return std::chrono::seconds(count * each);
}

namespace {

BadUsage complaint(const std::string& text) { return BadUsage{std::string(USAGE) + "\nerror: " + text + "\n"}; }

std::optional<int> port_number(const std::string& text) {
  int port = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) return std::nullopt;
  return port;
}

Command parse_serve(const std::vector<std::string>& args) {
  ServeOptions options;
  std::optional<std::filesystem::path> patches_dir;
  const auto text_into = [](std::string& target) {
    return [&target](const std::string& value) {
      target = value;
      return !value.empty();
    };
  };
  const auto port_into = [](int& target) {
    return [&target](const std::string& value) {
      const auto number = port_number(value);
      if (number) target = *number;
      return number.has_value();
    };
  };
  // Each setter stores the value and tells whether it was acceptable.
  const std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> setters = {
      {"--address", text_into(options.address)},
      {"--auth-port", port_into(options.auth_port)},
      {"--health-port", port_into(options.health_port)},
      {"--patches-port", port_into(options.patches_port)},
      {"--data",
       [&](const std::string& value) {
         options.data_dir = value;
         return !value.empty();
       }},
      {"--patches",
       [&](const std::string& value) {
         patches_dir = value;
         return !value.empty();
       }},
      {"--registration",
       [&](const std::string& value) {
         options.registration_enabled = value == "on";
         return value == "on" || value == "off";
       }},
      {"--game-status", text_into(options.game_status)},
      // An empty URL means none is advertised.
      {"--patches-base-url",
       [&](const std::string& value) {
         options.patches_base_url = value;
         return true;
       }},
  };

  ArgumentReader reader(args, 0);
  while (!reader.done()) {
    const std::string arg = reader.current();
    if (arg == "-h" || arg == "--help") return ShowUsage{USAGE};
    bool known = false;
    for (const auto& [name, set] : setters) {
      bool missing = false;
      const auto value = reader.value_of(name, missing);
      if (!value) continue;
      if (missing) return complaint(name + " expects a value");
      if (!set(*value)) return complaint("unusable value for " + name + ": '" + *value + "'");
      known = true;
      break;
    }
    if (!known) return complaint("unrecognized argument: " + arg);
  }
  options.patches_dir = patches_dir.value_or(options.data_dir / "patches");
  return options;
}

// The arguments of one of the host's commands after its name: switches, options with a value in
// both spellings (a missing or empty value is refused before `take` sees it) and at most one word of
// its own.
struct CommandArguments {
  std::vector<std::pair<std::string, std::function<void()>>> switches;
  // Keeps the value; a complaint when it is refused.
  std::vector<std::pair<std::string, std::function<std::optional<std::string>(const std::string&)>>> options;
  // Takes a word that is no option; false when it takes no more.
  std::function<bool(const std::string&)> word = [](const std::string&) { return false; };
};

// A setter of `options` that keeps a value as it stands.
template <typename Target>
std::function<std::optional<std::string>(const std::string&)> keep_in(Target& target) {
  return [&target](const std::string& value) -> std::optional<std::string> {
    target = value;
    return std::nullopt;
  };
}

// A `word` that takes one word into `target`.
template <typename Target>
std::function<bool(const std::string&)> one_word_in(Target& target) {
  return [&target](const std::string& word) {
    if (!target.empty()) return false;
    target = word;
    return true;
  };
}

// Reads the command's arguments after its name: the help when asked for, a complaint for the first
// argument refused, nothing when every one was taken.
std::optional<Command> read_command_arguments(const std::vector<std::string>& args, const CommandArguments& grammar) {
  ArgumentReader reader(args, 1);
  while (!reader.done()) {
    const std::string arg = reader.current();
    if (arg == "-h" || arg == "--help") return ShowUsage{USAGE};
    const auto flag = std::find_if(grammar.switches.begin(), grammar.switches.end(),
                                   [&](const auto& entry) { return entry.first == arg; });
    if (flag != grammar.switches.end()) {
      flag->second();
      reader.skip();
      continue;
    }
    bool taken = false;
    for (const auto& [name, take] : grammar.options) {
      bool missing = false;
      const auto value = reader.value_of(name, missing);
      if (!value) continue;
      if (missing || value->empty()) return complaint(arg + " expects a value");
      if (const auto refused = take(*value)) return complaint(*refused);
      taken = true;
      break;
    }
    if (taken) continue;
    if (arg.starts_with("-") || !grammar.word(arg)) return complaint("unrecognized argument: " + arg);
    reader.skip();
  }
  return std::nullopt;
}

Command parse_publish(const std::vector<std::string>& args) {
  PublishOptions options;
  bool have_version = false;
  const CommandArguments grammar{
      .switches = {{"--stub", [&] { options.stub = true; }},
                   {"--unsigned", [&] { options.sign = false; }},
                   {"--upcoming", [&] { options.upcoming = true; }}},
      .options = {{"--version",
                   [&](const std::string& value) -> std::optional<std::string> {
                     options.version = value;
                     have_version = true;
                     return std::nullopt;
                   }},
                  {"--exe", keep_in(options.exe_relative)},
                  {"--patches", keep_in(options.patches_dir)},
                  {"--data", keep_in(options.data_dir)},
                  {"--valid-for",
                   [&](const std::string& value) -> std::optional<std::string> {
                     const auto duration = parse_duration(value);
                     if (!duration)
                       return "unusable value for --valid-for: '" + value + "' (say 90s, 30m, 12h, 7d or 2w)";
                     options.valid_for = *duration;
                     return std::nullopt;
                   }}},
      .word = one_word_in(options.folder),
  };
  if (auto stop = read_command_arguments(args, grammar)) return *stop;
  if (options.folder.empty()) return complaint("publish needs the FOLDER to publish");
  if (!have_version) return complaint("publish needs --version");
  return options;
}

Command parse_publish_index(const std::vector<std::string>& args) {
  PublishIndexOptions options;
  const CommandArguments grammar{
      .switches = {{"--unsigned", [&] { options.sign = false; }}},
      .options = {{"--manifest", keep_in(options.manifest)}, {"--data", keep_in(options.data_dir)}},
      .word = one_word_in(options.archive),
  };
  if (auto stop = read_command_arguments(args, grammar)) return *stop;
  if (options.archive.empty()) return complaint("publish-index needs the ARCHIVE to index");
  return options;
}

Command parse_go_live(const std::vector<std::string>& args) {
  GoLiveOptions options;
  const CommandArguments grammar{
      .switches = {{"--unsigned", [&] { options.sign = false; }}},
      .options = {{"--patches", keep_in(options.patches_dir)}, {"--data", keep_in(options.data_dir)}},
      .word = one_word_in(options.version),
  };
  if (auto stop = read_command_arguments(args, grammar)) return *stop;
  if (options.version.empty()) return complaint("go-live needs the VERSION of the coming build");
  return options;
}

// The key commands: "--data DIR", for rotate-key "--patches DIR", for invite the ADDRESS.
template <typename Options>
Command parse_key_command(const std::vector<std::string>& args, Options options) {
  CommandArguments grammar{.switches = {}, .options = {{"--data", keep_in(options.data_dir)}}};
  if constexpr (requires { options.patches_dir; })
    grammar.options.emplace_back("--patches", keep_in(options.patches_dir));
  if constexpr (requires { options.address; }) grammar.word = one_word_in(options.address);
  if (auto stop = read_command_arguments(args, grammar)) return *stop;
  return options;
}

}  // namespace

Command parse_command(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "publish") return parse_publish(args);
  if (!args.empty() && args[0] == "publish-index") return parse_publish_index(args);
  if (!args.empty() && args[0] == "go-live") return parse_go_live(args);
  if (!args.empty() && args[0] == "fingerprint") return parse_key_command(args, FingerprintOptions{});
  if (!args.empty() && args[0] == "invite") {
    Command command = parse_key_command(args, InviteOptions{});
    const auto* invite = std::get_if<InviteOptions>(&command);
    if (invite != nullptr && invite->address.empty()) return complaint("invite needs the ADDRESS friends reach you at");
    return command;
  }
  if (!args.empty() && args[0] == "rotate-key") return parse_key_command(args, RotateKeyOptions{});
  return parse_serve(args);
}

}  // namespace qv::devhost
