/*
 * Decides from JSON and facts already gathered, without touching the disk, whether an install is
 * current, which client path a manifest names and what size it states. The functions share no
 * state.
 */
#include "install/install_decision.h"

#include <algorithm>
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

std::int64_t stated_size(const Json& manifest) {
  if (!manifest.is_object()) return 0;
  const auto it = manifest.find("size_bytes");
  if (it == manifest.end()) return 0;
  // An unsigned value above the signed range turns negative in the conversion, so it ends as 0
  // just as -5 does.
  if (it->is_number_unsigned() || it->is_number_integer()) return std::max<std::int64_t>(0, it->get<std::int64_t>());
  if (it->is_number_float()) {
    // A whole number written with a fraction (1048576.0) counts; the range test comes before the cast.
    const double size = it->get<double>();
    // 9.2e18 lies just below 2^63, so the cast cannot overflow; NaN fails the first comparison.
    if (size >= 0 && size < 9.2e18 && size == std::floor(size)) return static_cast<std::int64_t>(size);
    return 0;
  }
  if (it->is_string()) {
    const std::string digits = std::string(trim(it->get<std::string>()));
    // At most 18 digits always fit 64 bits, so stoll cannot throw; "12 MB" or "-5" gives 0.
    if (!digits.empty() && digits.size() < 19 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::stoll(digits);
    }
  }
  return 0;
}

}  // namespace qv
