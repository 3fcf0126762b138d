#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/json_text.h"

namespace qv {

// The manifest's optional member that describes the host's coming build, with the keys that describe
// the current one (filename, version, sha256, size_bytes, exe_relative, stub, index_filename,
// index_sha256) but not yet current: a launcher may fetch it ahead (see upcoming_build).
inline constexpr std::string_view UPCOMING_KEY = "upcoming";

// The coming build that `manifest` announces, as a manifest of its own, which the install reads with
// the same checks as any manifest; nothing when the member is missing, no object, describes no
// published build (is_published), or names the manifest's own archive (the same sha256).
std::optional<Json> upcoming_build(const Json& manifest);

// True when `manifest` describes a published build: `filename` and `version` are both non-empty and
// `version` is not "0.0.0".
bool is_published(const Json& manifest);

// The local version record in `game_dir`, or an empty object when the file is missing, cannot be
// read, is not UTF-8, is not JSON or holds JSON other than an object. Never fails: start-up reads it
// before there is anywhere to report a problem.
Json read_local_version(const std::filesystem::path& game_dir);

// Writes the record for `manifest` into `game_dir` (created when missing): exactly product, version,
// sha256, exe_relative and stub, in that order. `game_dir` is a staged build that nobody reads yet:
// the file is written in place, replacing any entry of that name, and the rename that puts the build
// in place of Game makes build and record appear together. Throws Failure with the system's message.
void write_local_version(const std::filesystem::path& game_dir, const Json& manifest);

}  // namespace qv
