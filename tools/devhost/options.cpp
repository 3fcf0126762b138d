#include "options.h"

#include <charconv>
#include <functional>
#include <optional>

namespace qv::devhost {
namespace {

constexpr const char* kUsage =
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
  constexpr long long kDay = 24 * 60 * 60;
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
      each = kDay;
      break;
    case 'w':
      each = 7 * kDay;
      break;
    default:
      return std::nullopt;
  }
  // Beyond some ten thousand years the manifest's time could not be written.
  if (count > 3'000'000'000'000LL / each) return std::nullopt;
  return std::chrono::seconds(count * each);
}

namespace {

BadUsage complaint(const std::string& text) { return BadUsage{std::string(kUsage) + "\nerror: " + text + "\n"}; }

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
    if (arg == "-h" || arg == "--help") return ShowUsage{kUsage};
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

Command parse_publish(const std::vector<std::string>& args) {
  PublishOptions options;
  bool have_version = false;
  ArgumentReader reader(args, 1);
  while (!reader.done()) {
    const std::string arg = reader.current();
    if (arg == "-h" || arg == "--help") return ShowUsage{kUsage};
    bool missing = false;
    std::optional<std::string> value;
    if (arg == "--stub" || arg == "--unsigned" || arg == "--upcoming") {
      if (arg == "--stub") options.stub = true;
      if (arg == "--unsigned") options.sign = false;
      if (arg == "--upcoming") options.upcoming = true;
      reader.skip();
      continue;
    }
    if ((value = reader.value_of("--version", missing))) {
      options.version = *value;
      have_version = true;
    } else if ((value = reader.value_of("--exe", missing))) {
      options.exe_relative = *value;
    } else if ((value = reader.value_of("--patches", missing))) {
      options.patches_dir = *value;
    } else if ((value = reader.value_of("--data", missing))) {
      options.data_dir = *value;
    } else if ((value = reader.value_of("--valid-for", missing))) {
      if (missing || value->empty()) return complaint(arg + " expects a value");
      const auto duration = parse_duration(*value);
      if (!duration) return complaint("unusable value for --valid-for: '" + *value + "' (say 90s, 30m, 12h, 7d or 2w)");
      options.valid_for = *duration;
    } else if (!arg.starts_with("-") && options.folder.empty()) {
      options.folder = arg;
      reader.skip();
      continue;
    } else {
      return complaint("unrecognized argument: " + arg);
    }
    if (missing || value->empty()) return complaint(arg + " expects a value");
  }
  if (options.folder.empty()) return complaint("publish needs the FOLDER to publish");
  if (!have_version) return complaint("publish needs --version");
  return options;
}

Command parse_publish_index(const std::vector<std::string>& args) {
  PublishIndexOptions options;
  ArgumentReader reader(args, 1);
  while (!reader.done()) {
    const std::string arg = reader.current();
    if (arg == "-h" || arg == "--help") return ShowUsage{kUsage};
    bool missing = false;
    if (arg == "--unsigned") {
      options.sign = false;
      reader.skip();
    } else if (const auto value = reader.value_of("--manifest", missing)) {
      if (missing || value->empty()) return complaint(arg + " expects a value");
      options.manifest = *value;
    } else if (const auto data = reader.value_of("--data", missing)) {
      if (missing || data->empty()) return complaint(arg + " expects a value");
      options.data_dir = *data;
    } else if (!arg.starts_with("-") && options.archive.empty()) {
      options.archive = arg;
      reader.skip();
    } else {
      return complaint("unrecognized argument: " + arg);
    }
  }
  if (options.archive.empty()) return complaint("publish-index needs the ARCHIVE to index");
  return options;
}

Command parse_go_live(const std::vector<std::string>& args) {
  GoLiveOptions options;
  ArgumentReader reader(args, 1);
  while (!reader.done()) {
    const std::string arg = reader.current();
    if (arg == "-h" || arg == "--help") return ShowUsage{kUsage};
    bool missing = false;
    std::optional<std::string> value;
    if (arg == "--unsigned") {
      options.sign = false;
      reader.skip();
      continue;
    }
    if ((value = reader.value_of("--patches", missing))) {
      options.patches_dir = *value;
    } else if ((value = reader.value_of("--data", missing))) {
      options.data_dir = *value;
    } else if (!arg.starts_with("-") && options.version.empty()) {
      options.version = arg;
      reader.skip();
      continue;
    } else {
      return complaint("unrecognized argument: " + arg);
    }
    if (missing || value->empty()) return complaint(arg + " expects a value");
  }
  if (options.version.empty()) return complaint("go-live needs the VERSION of the coming build");
  return options;
}

// The key commands: "--data DIR", and for rotate-key "--patches DIR".
template <typename Options>
Command parse_key_command(const std::vector<std::string>& args, Options options, bool takes_patches) {
  ArgumentReader reader(args, 1);
  while (!reader.done()) {
    const std::string arg = reader.current();
    if (arg == "-h" || arg == "--help") return ShowUsage{kUsage};
    bool missing = false;
    std::optional<std::string> value;
    if ((value = reader.value_of("--data", missing))) {
      options.data_dir = *value;
    } else if (takes_patches && (value = reader.value_of("--patches", missing))) {
      if constexpr (requires { options.patches_dir; }) options.patches_dir = *value;
    } else if constexpr (requires { options.address; }) {
      if (arg.starts_with("-") || !options.address.empty()) return complaint("unrecognized argument: " + arg);
      options.address = arg;
      reader.skip();
      continue;
    } else {
      return complaint("unrecognized argument: " + arg);
    }
    if (missing || value->empty()) return complaint(arg + " expects a value");
  }
  return options;
}

}  // namespace

Command parse_command(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "publish") return parse_publish(args);
  if (!args.empty() && args[0] == "publish-index") return parse_publish_index(args);
  if (!args.empty() && args[0] == "go-live") return parse_go_live(args);
  if (!args.empty() && args[0] == "fingerprint") return parse_key_command(args, FingerprintOptions{}, false);
  if (!args.empty() && args[0] == "invite") {
    Command command = parse_key_command(args, InviteOptions{}, false);
    const auto* invite = std::get_if<InviteOptions>(&command);
    if (invite != nullptr && invite->address.empty()) return complaint("invite needs the ADDRESS friends reach you at");
    return command;
  }
  if (!args.empty() && args[0] == "rotate-key") return parse_key_command(args, RotateKeyOptions{}, true);
  return parse_serve(args);
}

}  // namespace qv::devhost
