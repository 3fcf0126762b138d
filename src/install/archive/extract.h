#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/cancel.h"
#include "install/game_path.h"

namespace qv {

// Extracts the ZIP archive `zip_path` (stored, deflate, bzip2, LZMA; ZIP64) into `dest_dir`, created
// when missing. Every entry is tested before anything is written; the first that could land outside
// `dest_dir` fails the whole extraction with "Unsafe path in zip: {entry}" (a name that begins with
// "/" or has a ".." component) or "Unsafe extract path: {entry}" (a path that resolves outside, a
// drive letter on Windows, a symbolic link whose target leaves the folder or a path through such a
// link, a hard link or special file). {entry} is the name as the archive lists it. A file or link
// whose name ends in no file name ("", ".", "a/.") and a name flagged UTF-8 whose bytes are not
// also fail with "Unsafe path in zip: {entry}" (undecodable bytes shown as U+FFFD): either would be
// written in place of a folder, the destination itself at worst.
//
// Entries land at their relative path ("\" counts as a separator), folders are created on the way,
// existing files are replaced and permission bits kept where stored. A file that is not a ZIP
// archive, an encrypted entry, an unsupported method, a bad CRC or a central directory said to lie
// beyond the file fails with libarchive's message; a file that cannot be written fails with "Cannot
// extract {entry}: {reason}"; entries extracted before then stay. Throws Cancelled when `cancel` is
// found set between entries.
//
// Only the ZIP format is read, with no compression filter around it, and no outside program is ever
// started. A name that could not name a place in Game (game_path_problem: too deep, too long, a
// name the platform cannot hold) fails with "Unsafe path in zip: {entry}". `before_writing`, when given, runs once
// every entry has passed its checks and before anything is written, with the total size the entries unpack to as the
// archive states it, and the number of entries; it may throw to stop the extraction (a disk too small).
//
// Returns what the extraction made: the SHA-256 of every file, computed while it was written, keyed
// by its "/"-separated path inside `dest_dir` (the last of two entries with one name wins, as on
// disk), and the links, by their path relative to `dest_dir`.
using ExtractedDigests = std::map<std::string, std::string>;
struct ExtractedTree {
  ExtractedDigests digests;
  std::vector<std::filesystem::path> links;
};
using BeforeWriting = std::function<void(std::int64_t unpacked_bytes, std::int64_t entries)>;
ExtractedTree safe_extract_zip(const std::filesystem::path& zip_path, const std::filesystem::path& dest_dir,
                               const CancelFlag* cancel = nullptr, const BeforeWriting& before_writing = {});

}  // namespace qv
