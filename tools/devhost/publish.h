#pragma once

#include <filesystem>

#include "core/json_text.h"
#include "install/manifest.h"
#include "options.h"

namespace qv::devhost {

// The manifest's publication number, which only goes up.
inline constexpr const char* PUBLICATION_KEY = "publication";
// The manifest's keys that describe one build.
inline constexpr const char* BUILD_KEYS[] = {"filename",
                                             "version",
                                             "sha256",
                                             "size_bytes",
                                             "exe_relative",
                                             "stub",
                                             "product",
                                             "index_filename",
                                             "index_sha256",
                                             "index_head_filename",
                                             "index_head_sha256",
                                             "index_gzip_filename",
                                             "index_gzip_size",
                                             "index_deltas"};

// Zips `options.folder` (every file and folder under it, paths relative to it, with the permission
// bits kept; written by ZipWriter, so a large file is cut into chunks stored or deflated with a full
// flush at each chunk's end) into `options.patches_dir` as "quarnvale-{version}.zip", then writes
// manifest.json there describing it: filename, version, sha256, size_bytes, exe_relative, stub,
// product, index_filename, index_sha256, index_head_filename, index_head_sha256,
// index_gzip_filename, index_gzip_size, index_deltas and publication (the host's count of
// publications, one more each time). The archive's file index ("quarnvale-{version}.index.json"),
// its gzipped copy, its parts and their head ("….index.parts", "….index.head.json") and the deltas
// to it from the indexes of the last builds published ("….index.delta-{sha256}.json", made from
// the indexes the data folder keeps in "published-indexes") are written beside it. Every file is replaced atomically,
// the archive and its index first, so a player never sees a manifest that names a missing or half-written file. Unless
// `options.sign` is off, the manifest is signed with the host's key (made on first use in the data folder) in
// manifest.json.sig, and the key's fingerprint goes to `fingerprint`. Returns the manifest. Throws Failure.
//
// With `options.upcoming` the build is published as the coming one: the manifest keeps every
// member it has and gains (or has replaced) UPCOMING_KEY, an object with the keys above that
// describe a build (all but the publication number); launchers that do not know it ignore it.
// Returns that description with the new publication number then. Throws Failure when no manifest
// is published yet, or when the version is the current build's.
Json publish_build(const PublishOptions& options, std::string* fingerprint);

// Makes the manifest's coming build `options.version` the current one: its description replaces
// the current build's keys (a key it lacks, such as an index, goes), UPCOMING_KEY goes, every other
// member stays, with a new publication number, signed as publish_build signs. Returns the manifest.
// Throws Failure when the manifest announces no coming build of that version.
Json go_live(const GoLiveOptions& options, std::string* fingerprint);

// Publishes the manifest at `manifest_path` again, as it stands, with a new publication number,
// signed with the host's current key (after a change of key, say). Returns the manifest. Throws
// Failure when none is published.
Json publish_again(const std::filesystem::path& manifest_path, const std::filesystem::path& data_dir,
                   std::string* fingerprint);

// Every function here that writes the manifest holds the data folder's lock on it ("publish.lock")
// from its count of publications to its last write, waiting (and saying so on the error stream)
// while another holds it; so publications and the serving host's signing again take turns.

enum class SignAgain { not_due, signed_again, held_off };

// Publishes the signed manifest at `manifest_path` again (publish_again) once half of the time it
// was signed to hold has passed, or when it says nothing of when it was signed; an unsigned
// manifest, or none, is left alone. Never waits for the lock: while a publication holds it, nothing
// is read or written (held_off), and the next call looks again. Throws Failure.
SignAgain sign_again_if_due(const std::filesystem::path& manifest_path, const std::filesystem::path& data_dir);

// Writes the file index of `options.archive` beside it (an archive made elsewhere: its stored large
// files are chunked, its deflated ones fetched whole), with its head, gzipped copy and deltas, and
// adds index_filename, index_sha256, index_head_filename, index_head_sha256, index_gzip_filename,
// index_gzip_size and index_deltas to the manifest (other keys kept in their order; the index's
// name shares the folder of the manifest's `filename`), with a new publication number, and signs it as publish_build
// does. Returns the manifest. Throws Failure for an archive that cannot be indexed or a manifest that cannot be read.
Json publish_index(const PublishIndexOptions& options, std::string* fingerprint);

// The folder of the host's key and publication count: `given`, else the folder above `patches_dir`
// (devhost-data for devhost-data/patches).
std::filesystem::path publish_data_dir(const std::filesystem::path& given, const std::filesystem::path& patches_dir);

}  // namespace qv::devhost
