#include "install/manifest.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "core/atomic_file.h"
#include "core/c_file.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/text.h"
#include "install/digest_text.h"

namespace qv {
namespace {

// The manifest's member when present (null included), else `fallback`.
Json member_or(const Json& manifest, std::string_view key, const Json& fallback) {
  if (!manifest.is_object()) return fallback;
  const auto it = manifest.find(key);
  return it == manifest.end() ? fallback : *it;
}

}  // namespace

bool is_published(const Json& manifest) {
  if (is_empty_member(manifest, "filename") || is_empty_member(manifest, "version")) return false;
  return manifest.at("version") != "0.0.0";
}

std::optional<Json> upcoming_build(const Json& manifest) {
  if (!manifest.is_object()) return std::nullopt;
  const auto found = manifest.find(UPCOMING_KEY);
  if (found == manifest.end() || !found->is_object() || !is_published(*found)) return std::nullopt;
  const std::string digest = stated_digest(*found);
  if (digest.empty() || digest == stated_digest(manifest)) return std::nullopt;
  return *found;
}

Json read_local_version(const std::filesystem::path& game_dir) {
  const auto path = game_dir / LOCAL_VERSION_FILE;
  try {
    Json record = decode_json_body(read_file_bytes(path));
    if (record.is_object()) return record;
  } catch (const Failure&) {
    // Unreadable or damaged: the same as no record, so the next install rewrites it.
  }
  return Json::object();
}

void write_local_version(const std::filesystem::path& game_dir, const Json& manifest) {
  std::error_code error;
  std::filesystem::create_directories(game_dir, error);
  if (error) throw Failure("Cannot create " + path_to_utf8(game_dir) + ": " + error.message());

  Json record = Json::object();
  record["product"] = member_or(manifest, "product", std::string(PRODUCT_NAME));
  record["version"] = member_or(manifest, "version", "");
  record["sha256"] = member_or(manifest, "sha256", "");
  record["exe_relative"] = member_or(manifest, "exe_relative", "Quarnvale.exe");
  record["stub"] = !is_empty_member(manifest, "stub");
  // Whatever the archive put under the record's name goes first (a folder with all it holds), so a
  // link is never written through and the record is always a file.
  const auto path = game_dir / LOCAL_VERSION_FILE;
  std::filesystem::remove_all(path, error);
  const auto fail = [&path](int error_number) {
    fail_write("Cannot write " + path_to_utf8(path) + ": " + std::generic_category().message(error_number),
               std::error_code(error_number, std::generic_category()));
  };
  const std::string text = with_platform_newlines(dump_file_form(record));
  CFile file = open_c_file(path, "wb");
  if (!file) fail(errno);
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) fail(errno);
  if (std::fclose(file.release()) != 0) fail(errno);
}

}  // namespace qv
