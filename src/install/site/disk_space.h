#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace qv {

// A size for the player: "12.3 MB" below 1 GB, else "1.2 GB" (1 MB is 1048576 bytes, 1 GB 1024 MB),
// one digit after a "." whatever the locale. `round_up` rounds the last digit up, else down.
std::string size_text(std::int64_t bytes, bool round_up);

// The failure a player reads when `needed` bytes must still be written into `folder` but only
// `free` are available there.
std::string not_enough_space_message(const std::filesystem::path& folder, std::int64_t needed, std::int64_t free);

// The bytes available to this process on the file system holding `folder` (or its nearest existing
// parent); the largest count when the system cannot tell.
std::int64_t available_space(const std::filesystem::path& folder);

// Whether a write failed with `error` because the file system is full, or the player's quota used up.
bool is_disk_full(const std::error_code& error);

// Throws Failure (not_enough_space_message) when the file system holding `folder` (or its
// nearest existing parent) has fewer than `needed` bytes available. Says nothing when the system
// cannot tell how much is free: the writing itself then reports a full disk.
void require_free_space(const std::filesystem::path& folder, std::int64_t needed);

}  // namespace qv
