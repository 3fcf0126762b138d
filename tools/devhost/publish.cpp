#include "publish.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/file_lock.h"
#include "core/folder_walk.h"
#include "core/path_text.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/utc_time.h"
#include "host_platform.h"
#include "install/digest.h"
#include "install/digest_text.h"
#include "install/game_path.h"
#include "install/index/file_index.h"
#include "install/index/index_cut.h"
#include "install/index/index_delta.h"
#include "install/index/index_writer.h"
#include "install/index/zip_writer.h"
#include "sign/signature_file.h"
#include "sign/signed_manifest.h"
#include "signing.h"

namespace qv::devhost {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t READ_BLOCK = 1 << 20;

// The version becomes part of a file name, so it may hold only characters that cannot change
// which file is meant.
void check_version(const std::string& version) {
  const bool plain = std::all_of(version.begin(), version.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == '+';
  });
  if (version.empty() || !plain || version.find_first_not_of('.') == std::string::npos) {
    throw Failure("the version '" + version + "' may hold only letters, digits, '.', '-', '_' and '+'");
  }
  if (version == "0.0.0") throw Failure("the version 0.0.0 means \"nothing published\" to the launcher; pick another");
}

struct SourceEntry {
  fs::path absolute;
  std::string relative;  // "/"-separated
  SourceStatus status;
  std::string target{};  // a link's target, as the link holds it
};

LaidOutPath laid_out(const SourceEntry& entry) {
  const auto kind = entry.status.kind == SourceStatus::Kind::link     ? LaidOutPath::Kind::link
                    : entry.status.kind == SourceStatus::Kind::folder ? LaidOutPath::Kind::folder
                                                                      : LaidOutPath::Kind::file;
  return {entry.relative, kind, entry.target};
}

// Every file, folder and link under `folder`, in a stable order. A link is published as a link,
// never as a copy of what it names, and only when the launcher may lay it out (it stays inside the
// build, through the build's other links too); anything that is neither is left out with a notice.
// A folder that cannot be read stops the publication, named (FolderUnreadable).
std::vector<SourceEntry> collect_entries(const fs::path& folder) {
  std::vector<SourceEntry> entries;
  walk_folder(folder, [&](const WalkedEntry& item) {
    const std::string relative = item.relative.generic_string();
    const std::optional<SourceStatus> status = source_status(item.path);
    if (!status) {
      std::fprintf(stderr, "publish: leaving out %s (not a regular file, folder or link)\n", relative.c_str());
      return;
    }
    SourceEntry entry{item.path, relative, *status};
    if (entry.status.kind == SourceStatus::Kind::link) entry.target = fs::read_symlink(entry.absolute).generic_string();
    // The archive flags every name UTF-8; bytes that are not have no name it could give them.
    if (!is_valid_utf8(entry.relative) || !is_valid_utf8(entry.target)) {
      throw Failure("cannot publish " + utf8_with_replacements(entry.relative) +
                    ": its name or its link's target is not UTF-8 text; rename it");
    }
    entries.push_back(std::move(entry));
  });
  std::sort(entries.begin(), entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.relative < b.relative; });
  std::vector<LaidOutPath> paths;
  for (const SourceEntry& entry : entries) paths.push_back(laid_out(entry));
  if (const auto problem = layout_problem(paths)) throw Failure("the build cannot be installed as it is: " + *problem);
  return entries;
}

// Writes the archive with the launcher's own ZIP writer, which cuts large files into chunks an update
// can fetch alone; returns those chunks by entry name.
std::map<std::string, WrittenChunks> write_zip(const fs::path& target, const std::vector<SourceEntry>& entries) {
  ZipWriter zip(target);
  std::map<std::string, WrittenChunks> written;
  for (const SourceEntry& source : entries) {
    const std::int64_t mtime = source.status.mtime;
    if (source.status.kind == SourceStatus::Kind::folder) {
      zip.add_folder(source.relative, source.status.mode, mtime);
    } else if (source.status.kind == SourceStatus::Kind::link) {
      zip.add_link(source.relative, source.target, mtime);
    } else {
      const auto content = [&](const std::function<void(std::string_view)>& sink) {
        feed_file(source.absolute, sink, source.status.size, READ_BLOCK);
      };
      WrittenChunks chunks = zip.add_file(source.relative, source.status.mode, mtime, source.status.size, content);
      if (!chunks.chunks.empty()) written.emplace(source.relative, std::move(chunks));
    }
  }
  zip.close();
  return written;
}

fs::path temporary_sibling(const fs::path& path) {
  std::random_device random;
  return path.parent_path() / ("." + path.filename().string() + ".tmp-" + std::to_string(random()));
}

// `text` in the gzip format, as tightly as deflate packs it.
std::string gzipped(const std::string& text) {
  z_stream stream{};
  // 16 + 15 window bits: a gzip header and trailer around the largest window.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw Failure("cannot compress the index: out of memory");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw Failure("cannot compress the index");
  return out;
}

// The names and digests of an index and its head, as the manifest gives them, its gzipped copy's
// name and size, and the deltas to it from the last builds' indexes (the manifest's INDEX_DELTAS_KEY).
struct WrittenIndex {
  std::string name;
  std::string sha256;
  std::string head_name;
  std::string head_sha256;
  std::string gzip_name;
  std::int64_t gzip_size = 0;
  Json deltas = Json::array();
};

// The indexes of the last builds published, kept in the host's data folder so that the next build's
// deltas can be made from them: "published-indexes/{sha256}.json", listed oldest first in
// "published-indexes/recent.json".
fs::path index_history_folder(const fs::path& data_dir) { return data_dir / "published-indexes"; }

std::vector<std::string> recent_indexes(const fs::path& folder) {
  std::vector<std::string> recent;
  try {
    const Json list = decode_json_body(read_file_bytes(folder / "recent.json"));
    for (const Json& digest : list) {
      if (digest.is_string() && is_digest(digest.get<std::string>())) recent.push_back(digest.get<std::string>());
    }
  } catch (const std::exception&) {
    // No history yet, or one that cannot be read: the build is published without deltas.
  }
  return recent;
}

// Writes beside the index a delta from each of the last INDEX_DELTA_BUILDS builds' indexes, named by
// the digest of the index it applies to ("{stem}.delta-{sha256}.json"), then adds this index to the
// history and lets the oldest go.
Json write_deltas(const fs::path& patches_dir, const fs::path& data_dir, const std::string& stem,
                  const std::string& text, const std::string& digest) {
  const fs::path history = index_history_folder(data_dir);
  std::vector<std::string> recent = recent_indexes(history);
  Json deltas = Json::array();
  const std::size_t first = recent.size() > INDEX_DELTA_BUILDS ? recent.size() - INDEX_DELTA_BUILDS : 0;
  for (std::size_t i = recent.size(); i-- > first;) {
    if (recent[i] == digest) continue;
    std::string old_text;
    try {
      old_text = read_file_bytes(history / (recent[i] + ".json"));
    } catch (const std::exception&) {
      continue;
    }
    if (sha256_text(old_text) != recent[i]) continue;
    const std::string delta = make_index_delta(old_text, text);
    if (static_cast<std::int64_t>(delta.size()) > MAX_INDEX_DELTA_BYTES) continue;
    const std::string name = stem + ".delta-" + recent[i] + ".json";
    write_file_atomically(patches_dir / name, delta);
    deltas.push_back({{"from", recent[i]}, {"filename", name}, {"sha256", sha256_text(delta)}, {"size", delta.size()}});
  }
  std::erase(recent, digest);
  recent.push_back(digest);
  fs::create_directories(history);
  write_file_atomically(history / (digest + ".json"), text);
  while (recent.size() > INDEX_DELTA_BUILDS + 1) {
    std::error_code ignored;
    fs::remove(history / (recent.front() + ".json"), ignored);
    recent.erase(recent.begin());
  }
  write_file_atomically(history / "recent.json", Json(recent).dump() + "\n");
  return deltas;
}

// Writes the index of `archive_path` beside it, and a gzipped copy beside that ("{index}.gz"), which
// a host sends to a client that accepts gzip (the dev host does, nginx with `gzip_static on`) and
// which the manifest names with its size, so that a launcher fetches it as it stands from any
// static server; the manifest's digest stays the plain text's. Beside them go the index's parts
// ("{index name without .json}.parts": its rows, cut into parts, each part's locations relative to
// its first), the head that lists them ("….head.json", and its gzipped copy), so that an update
// fetches only the parts it lacks, by ranges of the parts file, and the deltas from the last builds'
// indexes (write_deltas). The parts, the head, the deltas and the copy are written first: a reader
// who finds the new index finds them.
WrittenIndex write_index(const fs::path& archive_path, const fs::path& data_dir,
                         const std::map<std::string, WrittenChunks>& written = {}) {
  const std::vector<IndexEntry> entries = index_archive(archive_path, written);
  const std::string text = index_to_text(entries);
  const std::string name = index_file_name(archive_path);
  std::string stem = name;
  if (stem.ends_with(".json")) stem.resize(stem.size() - 5);
  const std::string head_name = stem + ".head.json";
  IndexCut cut = cut_index_text(entries, text);
  cut.head.parts_file = stem + ".parts";
  const std::string head = head_to_text(cut.head);
  const fs::path folder = archive_path.parent_path();
  const std::string digest = sha256_text(text);
  const std::string packed = gzipped(text);
  write_file_atomically(folder / cut.head.parts_file, cut.parts_text);
  write_file_atomically(folder / (head_name + ".gz"), gzipped(head));
  write_file_atomically(folder / head_name, head);
  Json deltas = write_deltas(folder, data_dir, stem, text, digest);
  write_file_atomically(folder / (name + ".gz"), packed);
  write_file_atomically(folder / name, text);
  return {.name = name,
          .sha256 = digest,
          .head_name = head_name,
          .head_sha256 = sha256_text(head),
          .gzip_name = name + ".gz",
          .gzip_size = static_cast<std::int64_t>(packed.size()),
          .deltas = std::move(deltas)};
}

// Names the index `index` in `manifest`: the index beside `filename`'s folder, its head, its gzipped
// copy and its deltas beside it.
void name_index(Json& manifest, const WrittenIndex& index, const std::string& index_filename) {
  manifest[INDEX_FILENAME_KEY] = index_filename;
  manifest[INDEX_SHA256_KEY] = index.sha256;
  // The names of what lies beside the index are the index's folder's: plain names.
  manifest[INDEX_HEAD_FILENAME_KEY] = index.head_name;
  manifest[INDEX_HEAD_SHA256_KEY] = index.head_sha256;
  manifest[INDEX_GZIP_FILENAME_KEY] = index.gzip_name;
  manifest[INDEX_GZIP_SIZE_KEY] = index.gzip_size;
  manifest[INDEX_DELTAS_KEY] = index.deltas;
}

// Writes the manifest, signed unless asked not to, so that no player is refused a good build for
// longer than one try. Players fetch the manifest, then its signature file, and the signature
// covers the manifest's exact bytes, so a pair that does not belong together never verifies.
// - The signature file is replaced first, then the manifest. A player who got the new manifest
//   therefore finds its signature beside it. One who fetched the old manifest just before and the
//   signature just after holds a pair that does not verify: refused as a bad signature, which
//   changes no pin and no count, so the next try takes the new pair (the launcher makes that try
//   itself, once). Written the other way round, a player could find the new manifest beside the
//   old signature or, at a host's first signed publication, beside none: taken unsigned and
//   nothing pinned.
// - Both are made in full before either is replaced, so a failure while making them (a full disk)
//   leaves the served pair as it was; and when the manifest cannot be replaced, the signature file
//   that belongs to the manifest still served is put back: a pair left apart would refuse every
//   player until the next publication.
// An unsigned publication removes an earlier signature first: the old manifest without it is what
// an unsigned host serves anyway, and no player sees the new manifest beside a signature of another.
// A signed manifest carries when it was signed and until when it holds (`valid_for` from now), and
// the whole chain of statements that vouches for the key (none while the host never moved to a new
// key); an unsigned one carries none of them: they mean nothing without a signature.
void write_manifest(const fs::path& path, Json manifest, const fs::path& data_dir, bool sign, std::string* fingerprint,
                    std::chrono::seconds valid_for) {
  const std::string chain_member(KEY_ROTATIONS_MEMBER);
  for (const std::string_view member : {KEY_ROTATIONS_MEMBER, SIGNED_AT_MEMBER, EXPIRES_MEMBER}) {
    manifest.erase(std::string(member));
  }
  const fs::path signature_path = path.parent_path() / SIGNATURE_FILE_NAME;
  if (!sign) {
    fs::remove(signature_path);
    write_file_atomically(path, dump_file_form(manifest));
    return;
  }
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  manifest[std::string(SIGNED_AT_MEMBER)] = utc_stamp(now);
  manifest[std::string(EXPIRES_MEMBER)] = utc_stamp(now + valid_for);
  if (const auto chain = rotation_chain(data_dir); !chain.empty()) manifest[chain_member] = rotations_to_json(chain);
  const std::string bytes = dump_file_form(manifest);
  auto [signature, key] = signature_file_for(data_dir, bytes);
  std::error_code error;
  std::optional<std::string> previous;
  try {
    if (fs::exists(signature_path, error)) previous = read_file_bytes(signature_path, MAX_SIGNATURE_FILE_BYTES);
  } catch (const std::exception&) {
    // Not a signature anyone could use: nothing worth putting back.
  }
  const fs::path staged = temporary_sibling(path);
  try {
    write_file_atomically(staged, bytes);
    write_file_atomically(signature_path, signature);
    fs::rename(staged, path);
  } catch (...) {
    fs::remove(staged, error);
    if (previous) {
      write_file_atomically(signature_path, *previous);
    } else {
      fs::remove(signature_path, error);
    }
    throw;
  }
  *fingerprint = key;
}

// How long `manifest` was signed to hold: its expires after its signed_at, else DEFAULT_VALIDITY.
std::chrono::seconds validity_of(const Json& manifest) {
  const auto time_of = [&](std::string_view member) {
    const auto found = manifest.find(std::string(member));
    return found != manifest.end() && found->is_string() ? parse_utc_stamp(found->get<std::string>()) : std::nullopt;
  };
  const auto signed_at = time_of(SIGNED_AT_MEMBER);
  const auto expires = time_of(EXPIRES_MEMBER);
  if (!signed_at || !expires || *expires <= *signed_at) return DEFAULT_VALIDITY;
  return *expires - *signed_at;
}

// The manifest published in `path`, an object. Throws Failure when there is none.
Json read_published_manifest(const fs::path& path) {
  if (!fs::exists(path)) throw Failure("no build is published in " + path.parent_path().string() + " yet");
  Json manifest = decode_json_body(read_file_bytes(path));
  if (!manifest.is_object()) throw Failure(path.string() + " holds no JSON object");
  return manifest;
}

// The one lock on the published manifest and its signature, beside the key and the count of
// publications they are made with: a publication holds it from the count to the last write, and
// the serving host's signing again from its read of the manifest to its write.
fs::path publication_lock_path(const fs::path& data_dir) {
  fs::create_directories(data_dir);
  return data_dir / "publish.lock";
}

// Waits for the lock, saying why while another holds it.
std::unique_ptr<FileLock> wait_for_publication_lock(const fs::path& data_dir) {
  const fs::path path = publication_lock_path(data_dir);
  if (auto lock = FileLock::try_take(path)) return lock;
  std::fprintf(stderr, "publish: waiting for the serving host or another publication to finish writing the manifest\n");
  return std::make_unique<FileLock>(path);
}

// publish_again, the lock held.
Json publish_again_locked(const fs::path& manifest_path, const fs::path& data_dir, std::string* fingerprint) {
  Json manifest = read_published_manifest(manifest_path);
  manifest[PUBLICATION_KEY] = next_publication(data_dir);
  write_manifest(manifest_path, manifest, data_dir, true, fingerprint, validity_of(manifest));
  return manifest;
}

}  // namespace

fs::path publish_data_dir(const fs::path& given, const fs::path& patches_dir) {
  if (!given.empty()) return given;
  const fs::path parent = patches_dir.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

Json publish_build(const PublishOptions& options, std::string* fingerprint) {
  const fs::path data_dir = publish_data_dir(options.data_dir, options.patches_dir);
  const auto lock = wait_for_publication_lock(data_dir);
  check_version(options.version);
  if (!fs::is_directory(options.folder)) throw Failure(options.folder.string() + " is not a folder");
  const std::vector<SourceEntry> entries = collect_entries(options.folder);
  if (std::none_of(entries.begin(), entries.end(),
                   [](const SourceEntry& e) { return e.status.kind == SourceStatus::Kind::file; })) {
    throw Failure(options.folder.string() + " holds no files to publish");
  }
  if (!fs::is_regular_file(options.folder / options.exe_relative)) {
    std::fprintf(stderr, "publish: note: %s is not a file in %s; the launcher will not find the client there\n",
                 options.exe_relative.c_str(), path_to_utf8(options.folder).c_str());
  }

  fs::create_directories(options.patches_dir);
  const std::string filename = "quarnvale-" + options.version + ".zip";
  const fs::path archive_path = options.patches_dir / filename;
  const fs::path staging = temporary_sibling(archive_path);
  std::map<std::string, WrittenChunks> written;
  try {
    written = write_zip(staging, entries);
    fs::rename(staging, archive_path);
  } catch (...) {
    std::error_code ignored;
    fs::remove(staging, ignored);
    throw;
  }

  const fs::path manifest_path = options.patches_dir / "manifest.json";
  Json current;
  if (options.upcoming) {
    // Checked before the archive is written: a coming build needs a current one beside it.
    current = read_published_manifest(manifest_path);
    if (member_text(current, "version") == options.version) {
      throw Failure("the version " + options.version + " is the current build; pick another for the coming one");
    }
  }

  WrittenIndex index;
  try {
    index = write_index(archive_path, data_dir, written);
  } catch (...) {
    // No manifest names the archive yet: it goes rather than stay half published.
    std::error_code ignored;
    fs::remove(archive_path, ignored);
    throw;
  }
  Json manifest{{"filename", filename},
                {"version", options.version},
                {"sha256", sha256_file(archive_path)},
                {"size_bytes", fs::file_size(archive_path)},
                {"exe_relative", options.exe_relative},
                {"stub", options.stub},
                {"product", PRODUCT_NAME}};
  name_index(manifest, index, index.name);
  manifest[PUBLICATION_KEY] = next_publication(data_dir);
  if (options.upcoming) {
    Json description = manifest;
    description.erase(PUBLICATION_KEY);
    current[std::string(UPCOMING_KEY)] = std::move(description);
    current[PUBLICATION_KEY] = manifest[PUBLICATION_KEY];
    write_manifest(manifest_path, current, data_dir, options.sign, fingerprint, options.valid_for);
    return manifest;
  }
  write_manifest(manifest_path, manifest, data_dir, options.sign, fingerprint, options.valid_for);
  return manifest;
}

Json go_live(const GoLiveOptions& options, std::string* fingerprint) {
  const fs::path manifest_path = options.patches_dir / "manifest.json";
  const fs::path data_dir = publish_data_dir(options.data_dir, options.patches_dir);
  const auto lock = wait_for_publication_lock(data_dir);
  Json manifest = read_published_manifest(manifest_path);
  const auto coming = manifest.find(UPCOMING_KEY);
  if (coming == manifest.end() || !coming->is_object() || member_text(*coming, "version") != options.version) {
    throw Failure(manifest_path.string() + " announces no coming build " + options.version);
  }
  const Json description = *coming;
  // The coming build's keys take the current build's places, in the manifest's order.
  for (const char* key : BUILD_KEYS) {
    if (description.contains(key)) {
      manifest[key] = description[key];
    } else {
      manifest.erase(key);
    }
  }
  manifest.erase(std::string(UPCOMING_KEY));
  manifest[PUBLICATION_KEY] = next_publication(data_dir);
  write_manifest(manifest_path, manifest, data_dir, options.sign, fingerprint, validity_of(manifest));
  return manifest;
}

Json publish_again(const fs::path& manifest_path, const fs::path& data_dir, std::string* fingerprint) {
  const auto lock = wait_for_publication_lock(data_dir);
  return publish_again_locked(manifest_path, data_dir, fingerprint);
}

SignAgain sign_again_if_due(const fs::path& manifest_path, const fs::path& data_dir) {
  // Never waits: a publication under way writes a manifest of its own, which is looked at next time.
  const auto lock = FileLock::try_take(publication_lock_path(data_dir));
  if (!lock) return SignAgain::held_off;
  if (!fs::exists(manifest_path) || !fs::exists(manifest_path.parent_path() / SIGNATURE_FILE_NAME)) {
    return SignAgain::not_due;
  }
  const Json manifest = read_published_manifest(manifest_path);
  const auto found = manifest.find(std::string(SIGNED_AT_MEMBER));
  const auto signed_at =
      found != manifest.end() && found->is_string() ? parse_utc_stamp(found->get<std::string>()) : std::nullopt;
  // Half-way through its validity: a player whose clock runs ahead, or who fetched just before,
  // still finds a manifest that holds.
  const auto now = std::chrono::system_clock::now();
  if (signed_at && now < *signed_at + validity_of(manifest) / 2) return SignAgain::not_due;
  std::string fingerprint;
  publish_again_locked(manifest_path, data_dir, &fingerprint);
  return SignAgain::signed_again;
}

Json publish_index(const PublishIndexOptions& options, std::string* fingerprint) {
  const fs::path manifest_path =
      options.manifest.empty() ? options.archive.parent_path() / "manifest.json" : options.manifest;
  const fs::path data_dir = publish_data_dir(options.data_dir, manifest_path.parent_path());
  const auto lock = wait_for_publication_lock(data_dir);
  Json manifest = decode_json_body(read_file_bytes(manifest_path));
  if (!manifest.is_object()) throw Failure(manifest_path.string() + " holds no JSON object");
  // The index is bound to the archive the manifest describes: for any other archive it would send
  // players entries at the wrong places.
  const std::string archive_sha256 = sha256_file(options.archive);
  if (stated_digest(manifest) != archive_sha256) {
    throw Failure(manifest_path.string() + " does not describe " + options.archive.string() + ": its sha256 is not " +
                  archive_sha256);
  }
  const WrittenIndex index = write_index(options.archive, data_dir);
  const std::string filename = member_text(manifest, "filename");
  const auto folder_end = filename.find_last_of("/\\");
  name_index(manifest, index,
             folder_end == std::string::npos ? index.name : filename.substr(0, folder_end + 1) + index.name);
  // Other content, so a publication of its own.
  manifest[PUBLICATION_KEY] = next_publication(data_dir);
  write_manifest(manifest_path, manifest, data_dir, options.sign, fingerprint, validity_of(manifest));
  return manifest;
}

}  // namespace qv::devhost
