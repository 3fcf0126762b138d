#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::devhost {

// How long a signed manifest holds unless `publish --valid-for` says otherwise.
inline constexpr std::chrono::seconds DEFAULT_VALIDITY = std::chrono::days{7};

// "90s", "30m", "12h", "7d" or "2w" (a whole number of at least one, and its unit) as a duration;
// nothing for anything else.
std::optional<std::chrono::seconds> parse_duration(const std::string& text);

// Serve the auth, game-health and patch services until SIGINT or SIGTERM.
struct ServeOptions {
  std::string address = "127.0.0.1";
  // 0 asks the system for a free port; the ports in use are printed once all three listen.
  int auth_port = 8787;
  int health_port = 8789;
  int patches_port = 8790;
  std::filesystem::path data_dir = "devhost-data";
  std::filesystem::path patches_dir = "devhost-data/patches";
  bool registration_enabled = true;
  std::string game_status = "stub";
  // Advertised in the auth health answer when not empty.
  std::string patches_base_url;
};

// Zip a folder into the patch folder and describe it in manifest.json there.
struct PublishOptions {
  std::filesystem::path folder;
  std::string version;
  bool stub = false;
  std::string exe_relative = "Quarnvale.exe";
  std::filesystem::path patches_dir = "devhost-data/patches";
  std::filesystem::path data_dir{};  // the key's folder; "" for the folder above patches_dir
  bool sign = true;
  // Published as the coming build (the manifest's `upcoming` member), the current one kept.
  bool upcoming = false;
  // How long the signed manifest holds (its `expires` after its `signed_at`).
  std::chrono::seconds valid_for = DEFAULT_VALIDITY;
};

// Make the coming build of the manifest the current one.
struct GoLiveOptions {
  std::string version;
  std::filesystem::path patches_dir = "devhost-data/patches";
  std::filesystem::path data_dir{};  // the key's folder; "" for the folder above patches_dir
  bool sign = true;
};

// Write the file index of an archive made elsewhere beside it, and name it in an existing manifest.
struct PublishIndexOptions {
  std::filesystem::path archive;
  std::filesystem::path manifest;    // "" for manifest.json beside the archive
  std::filesystem::path data_dir{};  // the key's folder; "" for the folder above the manifest's
  bool sign = true;
};

// Print the fingerprint of the host's signing key.
struct FingerprintOptions {
  std::filesystem::path data_dir = "devhost-data";
};

// Print the invite link for `address` (the address friends reach the host at) with the key's
// fingerprint.
struct InviteOptions {
  std::string address;
  std::filesystem::path data_dir = "devhost-data";
};

// Replace the host's signing key by a new one that the old one vouches for, and sign the published
// manifest again.
struct RotateKeyOptions {
  std::filesystem::path data_dir = "devhost-data";
  std::filesystem::path patches_dir{};  // "" for DATA/patches
};

// Print `text` on standard output and end with status 0.
struct ShowUsage {
  std::string text;
};

// Print `text` on the error stream and end with status 2.
struct BadUsage {
  std::string text;
};

using Command = std::variant<ServeOptions, PublishOptions, PublishIndexOptions, FingerprintOptions, InviteOptions,
                             RotateKeyOptions, GoLiveOptions, ShowUsage, BadUsage>;

// Reads the arguments (without the program name). "publish" as the first argument selects the
// publish command, "publish-index" the index of an archive made elsewhere, "go-live" the coming
// build made current, "fingerprint", "invite" and
// "rotate-key" the signing key's commands; anything else is read as serve options.
// Options take their value either as the next argument or after "=".
Command parse_command(const std::vector<std::string>& args);

}  // namespace qv::devhost
