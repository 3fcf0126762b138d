// A manifest as the patch service sends it (any JSON text): every check and text made from it runs
// without failing; the texts the top bar shows from it hold no control character; the local copy's
// name is one plain file name inside the download folder; the version record written from it reads
// back with exactly its five keys.

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/progress_text.h"
#include "core/errors.h"
#include "fuzz_support.h"
#include "install/download/archive_url.h"
#include "install/install_decision.h"
#include "install/manifest.h"
#include "net/connection_check.h"

namespace fs = std::filesystem;
using qv::Json;
using qv::fuzzing::require;

namespace {

// A reserved device name of Windows ("CON", "nul.zip", "COM1"), in any letter case.
bool is_device_name(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

// The local copy's name must be one file inside the download folder on every platform.
void check_local_name(const fs::path& folder, std::string_view filename) {
  const std::string name = qv::local_archive_name(filename);
  require(!name.empty() && name != "." && name != "..", "the local name is a file name");
  require(name.find_first_of("/\\") == std::string::npos, "the local name has no folder part");
  require(name.find_first_of("<>:\"|?*") == std::string::npos,
          "the local name has no drive, stream or refused character");
  require(std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
          "the local name has no control character");
  require(!name.ends_with('.') && !name.ends_with(' '), "the local name keeps its last character on Windows");
  require(!is_device_name(name), "the local name is no device");
  const fs::path local = folder / name;
  require(local.parent_path() == folder && local.filename() == name, "the local copy lands in the download folder");
}

// A text from the host as the window shows it: no byte of a C0 control character or DEL.
bool shows_no_control_character(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qv::fuzzing::WorkFolder work;
  Json manifest;
  try {
    manifest = qv::decode_json_body(qv::fuzzing::bytes_of(data, size));
  } catch (const qv::Failure&) {
    return 0;
  }
  const fs::path& folder = work.fresh();

  (void)qv::is_published(manifest);
  require(shows_no_control_character(qv::version_label(manifest, manifest, manifest)), "the version label is clean");
  const std::int64_t size_stated = qv::stated_size(manifest);
  require(size_stated >= 0, "a stated size is never negative");
  if (!manifest.is_object()) return 0;

  const std::string filename = qv::member_text(manifest, "filename");
  check_local_name(folder, filename);
  (void)qv::archive_url("http://gamebox:8790/", filename);
  const std::string version = qv::member_text(manifest, "version");
  (void)qv::download_start_text(version, size_stated);
  const qv::DownloadProgress progress = qv::download_progress({.reached = size_stated / 2}, size_stated);
  require(progress.fraction >= 0.08 && progress.fraction <= 0.88, "the download's share of the bar stays in place");
  (void)qv::install_relative_client(manifest);
  require(shows_no_control_character(qv::manifest_text(manifest, "")), "the manifest's text is clean");
  require(shows_no_control_character(qv::manifest_text(manifest, version)), "the manifest's text is clean");
  (void)qv::game_online_text(manifest);
  (void)qv::auth_online_text(manifest);
  const qv::InstallState state{.local_version = version,
                               .remote_version = version,
                               .found_client = "client",
                               .found_client_exists = true,
                               .record_sha256 = manifest.value("sha256", Json()),
                               .manifest_sha256 = manifest.value("sha256", Json())};
  require(qv::is_up_to_date(state) == !version.empty(), "the same version and checksum is up to date");

  try {
    qv::write_local_version(folder, manifest);
  } catch (const qv::Failure&) {
    return 0;
  }
  const Json record = qv::read_local_version(folder);
  std::vector<std::string> keys;
  for (const auto& item : record.items()) keys.push_back(item.key());
  require(keys == std::vector<std::string>{"product", "version", "sha256", "exe_relative", "stub"},
          "the record has exactly its five keys");
  return 0;
}
