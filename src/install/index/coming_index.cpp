#include "install/index/coming_index.h"

#include <system_error>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "install/digest.h"
#include "install/digest_text.h"
#include "install/index/file_index.h"
#include "install/index/index_cut.h"
#include "install/manifest.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

fs::path kept_text_path(const InstallSite& site) { return site.download_dir / "coming-index.json"; }
fs::path kept_head_path(const InstallSite& site) { return site.download_dir / "coming-index.head.json"; }

// The file's bytes when they are those of `expected_sha256`; "" otherwise.
std::string kept_bytes_of(const fs::path& file, const std::string& expected_sha256, std::int64_t most) {
  if (expected_sha256.empty()) return {};
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(file, error))) return {};
  try {
    std::string bytes = read_file_bytes(file, static_cast<std::uintmax_t>(most));
    if (sha256_text(bytes) == expected_sha256) return bytes;
  } catch (const Failure&) {
  }
  return {};
}

}  // namespace

bool keep_coming_index(const InstallSite& site, std::string_view text, std::string_view head) {
  std::error_code error;
  try {
    fs::create_directories(site.download_dir, error);
    write_file_atomically(kept_text_path(site), text);
    if (head.empty()) {
      fs::remove(kept_head_path(site), error);
    } else {
      write_file_atomically(kept_head_path(site), head);
    }
    return true;
  } catch (const Failure&) {
    fs::remove(kept_text_path(site), error);
    return false;
  }
}

std::optional<ComingIndex> kept_coming_index(const InstallSite& site, const Json& manifest) {
  const std::string index_digest = stated_digest(manifest, INDEX_SHA256_KEY);
  ComingIndex kept{.text = kept_bytes_of(kept_text_path(site), index_digest, MAX_INDEX_BYTES), .head = {}};
  if (kept.text.empty()) return std::nullopt;
  const std::string head_digest = stated_digest(manifest, INDEX_HEAD_SHA256_KEY);
  kept.head = kept_bytes_of(kept_head_path(site), head_digest, MAX_INDEX_HEAD_BYTES);
  return kept;
}

std::string index_parts_for(std::string_view head, std::string_view text) {
  if (head.empty()) return {};
  try {
    if (auto parts = parts_from_index(head_from_json(head, MAX_INDEX_BYTES), text)) return std::move(*parts);
  } catch (const Failure&) {
  }
  return {};
}

}  // namespace qv
