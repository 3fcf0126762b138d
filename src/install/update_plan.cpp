#include "install/update_plan.h"

#include <algorithm>
#include <cstdio>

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

std::string local_archive_name(std::string_view filename) {
  const auto cut = filename.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? filename : filename.substr(cut + 1);
  if (last.empty() || last == "." || last == "..") return "build.zip";
  return std::string(last);
}

std::int64_t stated_size(const Json& manifest) {
  if (!manifest.is_object()) return 0;
  const auto it = manifest.find("size_bytes");
  if (it == manifest.end()) return 0;
  if (it->is_number_unsigned() || it->is_number_integer()) return std::max<std::int64_t>(0, it->get<std::int64_t>());
  if (it->is_string()) {
    const std::string digits = std::string(trim(it->get<std::string>()));
    if (!digits.empty() && digits.size() < 19 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::stoll(digits);
    }
  }
  return 0;
}

std::string megabytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

std::string download_start_text(std::string_view version, std::int64_t size) {
  std::string text = "Downloading… " + std::string(version);
  if (size != 0) text += " (" + megabytes(size) + " MB)";
  return text;
}

DownloadProgress download_progress(std::int64_t received, std::int64_t announced_total, std::int64_t stated) {
  const std::int64_t total = announced_total != 0 ? announced_total : (stated != 0 ? stated : 1);
  const double share = std::min(1.0, static_cast<double>(received) / static_cast<double>(total));
  return {"Downloading… " + megabytes(received) + " / " + megabytes(total) + " MB", 0.08 + 0.8 * share};
}

}  // namespace qv
