#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/errors.h"

namespace qv {

// A size for the player: "12.3 MB" below 1 GB, else "1.2 GB" (1 MB is 1048576 bytes, 1 GB 1024 MB),
// one digit after a "." whatever the locale. `round_up` rounds the last digit up, else down.
std::string size_text(std::int64_t bytes, bool round_up);

// The failure a player reads when `needed` bytes must still be written into `folder` but only
// `free` are available there.
std::string not_enough_space_message(const std::filesystem::path& folder, std::int64_t needed, std::int64_t free);

// The room a file of `bytes` takes on a disk: whole blocks of 4096 bytes, the usual cluster and page,
// so a file of a few bytes takes a block of its own.
std::int64_t disk_room(std::int64_t bytes);

// The room `files` files of `bytes` in all take once unpacked into a tree, with their rows in the
// record of installed files: each may take a block more than its bytes (disk_room), and its row some
// 512 bytes.
std::int64_t room_for_files(std::int64_t bytes, std::int64_t files);

// The bytes available to this process on the file system holding `folder` (or its nearest existing
// parent); the largest count when the system cannot tell.
std::int64_t available_space(const std::filesystem::path& folder);

// Throws Failure (not_enough_space_message) when the file system holding `folder` (or its
// nearest existing parent) has fewer than `needed` bytes available. Says nothing when the system
// cannot tell how much is free: the writing itself then reports a full disk.
void require_free_space(const std::filesystem::path& folder, std::int64_t needed);

}  // namespace qv
