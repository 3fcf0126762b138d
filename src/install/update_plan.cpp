#include "install/update_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/text.h"

namespace qv {

std::string install_relative_client(const Json& manifest) {
  return is_empty_member(manifest, "exe_relative") ? "Quarnvale.exe" : member_text(manifest, "exe_relative");
}

bool is_up_to_date(const InstallState& state) {
  if (state.force || state.local_version.empty() || state.local_version != state.remote_version) return false;
  if (state.found_client.empty() || !state.found_client_exists) return false;
  return is_empty_value(state.manifest_sha256) || state.record_sha256 == state.manifest_sha256;
}

std::string archive_url(std::string_view patches_url, std::string_view filename) {
  return std::string(strip_trailing_slashes(patches_url)) + "/" + std::string(filename);
}

namespace {

// Whether `name` (before any extension) is one of the device names Windows reserves in every folder.
bool is_reserved_device_name(std::string_view name) {
  const std::string stem = ascii_lower(name.substr(0, name.find('.')));
  for (const char* device : {"con", "prn", "aux", "nul"}) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

// A name that stays one file inside the folder it is joined to, on every platform: no drive ("D:x"
// would replace the folder on Windows), no ":" (an alternate data stream), no character Windows
// refuses, no reserved device, no trailing dot or blank (which Windows drops, changing the name).
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.ends_with('.') || name.ends_with(' ')) return false;
  const bool refused_character = std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
  });
  return !refused_character && !is_reserved_device_name(name);
}

}  // namespace

std::string local_archive_name(std::string_view filename) {
  const auto cut = filename.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? filename : filename.substr(cut + 1);
  return is_plain_file_name(last) ? std::string(last) : "build.zip";
}

std::int64_t stated_size(const Json& manifest) {
  if (!manifest.is_object()) return 0;
  const auto it = manifest.find("size_bytes");
  if (it == manifest.end()) return 0;
  if (it->is_number_unsigned() || it->is_number_integer()) return std::max<std::int64_t>(0, it->get<std::int64_t>());
  if (it->is_number_float()) {
    // A whole number written with a fraction (1048576.0) counts; the range test comes before the cast.
    const double size = it->get<double>();
    if (size >= 0 && size < 9.2e18 && size == std::floor(size)) return static_cast<std::int64_t>(size);
    return 0;
  }
  if (it->is_string()) {
    const std::string digits = std::string(trim(it->get<std::string>()));
    if (!digits.empty() && digits.size() < 19 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::stoll(digits);
    }
  }
  return 0;
}

// One decimal with a point, whatever the process locale says (Qt sets it from the environment).
std::string megabytes(std::int64_t bytes) {
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, static_cast<double>(bytes) / 1048576.0, std::chars_format::fixed, 1);
  return std::string(text, result.ptr);
}

std::string download_start_text(std::string_view version, std::int64_t size) {
  std::string text = "Downloading… " + displayable_text(version, LineBreaks::replace, 200);
  if (size != 0) text += " (" + megabytes(size) + " MB)";
  return text;
}

namespace {

enum class Round { down, up };

// "30 s": a time in whole seconds.
std::string seconds_text(std::chrono::milliseconds time, Round round) {
  const auto whole = round == Round::down ? std::chrono::floor<std::chrono::seconds>(time)
                                          : std::chrono::ceil<std::chrono::seconds>(time);
  return std::to_string(whole.count()) + " s";
}

}  // namespace

DownloadProgress download_progress(const DownloadStatus& status, std::int64_t stated) {
  const std::int64_t total = status.total != 0 ? status.total : (stated != 0 ? stated : 1);
  const double share = std::min(1.0, static_cast<double>(status.reached) / static_cast<double>(total));
  const double fraction = 0.08 + 0.8 * share;
  using Phase = DownloadStatus::Phase;
  switch (status.phase) {
    case Phase::receiving:
      break;
    case Phase::resuming:
      return {"Resuming at " + megabytes(status.resume_at) + " MB", fraction};
    case Phase::quiet:
      return {"No data for " + seconds_text(status.quiet, Round::down) + " — reconnecting in " +
                  seconds_text(status.next_try, Round::up) + "…",
              fraction};
    case Phase::reconnecting:
      if (status.quiet >= std::chrono::seconds(1)) {
        return {"No data for " + seconds_text(status.quiet, Round::down) + " — reconnecting…", fraction};
      }
      return {"Connection lost — reconnecting…", fraction};
  }
  return {"Downloading… " + megabytes(status.reached) + " / " + megabytes(total) + " MB", fraction};
}

DownloadProgress change_progress(std::int64_t received, std::int64_t to_fetch, std::int64_t stated) {
  const double share =
      to_fetch > 0 ? std::min(1.0, static_cast<double>(received) / static_cast<double>(to_fetch)) : 1.0;
  std::string text = "Downloading changes… " + megabytes(received) + " / " + megabytes(to_fetch) + " MB";
  if (stated != 0) text += " (of " + megabytes(stated) + " MB)";
  return {text, 0.08 + 0.8 * share};
}

}  // namespace qv
