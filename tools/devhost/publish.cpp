#include "publish.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"
#include "install/digest.h"
#include "install/game_path.h"
#include "install/index/file_index.h"
#include "install/index/index_writer.h"
#include "sign/signature_file.h"
#include "signing.h"

namespace qv::devhost {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunkBytes = 64 * 1024;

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
  struct stat status;
  std::string target{};  // a link's target, as the link holds it
};

LaidOutPath laid_out(const SourceEntry& entry) {
  const auto kind = S_ISLNK(entry.status.st_mode)   ? LaidOutPath::Kind::link
                    : S_ISDIR(entry.status.st_mode) ? LaidOutPath::Kind::folder
                                                    : LaidOutPath::Kind::file;
  return {entry.relative, kind, entry.target};
}

// Every file, folder and link under `folder`, in a stable order. A link is published as a link,
// never as a copy of what it names, and only when the launcher may lay it out (it stays inside the
// build, through the build's other links too); anything that is neither is left out with a notice.
std::vector<SourceEntry> collect_entries(const fs::path& folder) {
  std::vector<SourceEntry> entries;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    SourceEntry entry{item.path(), item.path().lexically_relative(folder).generic_string(), {}};
    if (::lstat(entry.absolute.c_str(), &entry.status) != 0 ||
        !(S_ISREG(entry.status.st_mode) || S_ISDIR(entry.status.st_mode) || S_ISLNK(entry.status.st_mode))) {
      std::fprintf(stderr, "publish: leaving out %s (not a regular file, folder or link)\n", entry.relative.c_str());
      continue;
    }
    if (S_ISLNK(entry.status.st_mode)) entry.target = fs::read_symlink(entry.absolute).generic_string();
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.relative < b.relative; });
  std::vector<LaidOutPath> paths;
  for (const SourceEntry& entry : entries) paths.push_back(laid_out(entry));
  if (const auto problem = layout_problem(paths)) throw Failure("the build cannot be installed as it is: " + *problem);
  return entries;
}

struct ArchiveWriter {
  archive* handle = archive_write_new();
  ~ArchiveWriter() { archive_write_free(handle); }
  void check(int status) const {
    if (status < ARCHIVE_OK) {
      const char* text = archive_error_string(handle);
      throw Failure(std::string("writing the archive failed: ") + (text ? text : "unknown error"));
    }
  }
};

void write_zip(const fs::path& target, const std::vector<SourceEntry>& entries) {
  ArchiveWriter zip;
  zip.check(archive_write_set_format_zip(zip.handle));
  zip.check(archive_write_set_options(zip.handle, "zip:compression=deflate,zip:hdrcharset=UTF-8"));
  zip.check(archive_write_open_filename(zip.handle, target.c_str()));
  std::vector<char> buffer(kChunkBytes);
  for (const SourceEntry& source : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    const bool is_folder = S_ISDIR(source.status.st_mode);
    const bool is_link = S_ISLNK(source.status.st_mode);
    archive_entry_set_pathname_utf8(entry.get(), source.relative.c_str());
    archive_entry_set_filetype(entry.get(), is_folder ? AE_IFDIR : is_link ? AE_IFLNK : AE_IFREG);
    archive_entry_set_perm(entry.get(), source.status.st_mode & 07777);
    archive_entry_set_mtime(entry.get(), source.status.st_mtime, 0);
    if (is_link) archive_entry_set_symlink_utf8(entry.get(), source.target.c_str());
    archive_entry_set_size(entry.get(), is_folder || is_link ? 0 : source.status.st_size);
    zip.check(archive_write_header(zip.handle, entry.get()));
    if (is_folder || is_link) continue;
    std::ifstream in(source.absolute, std::ios::binary);
    if (!in) throw Failure("cannot read " + source.absolute.string());
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      if (in.gcount() > 0 && archive_write_data(zip.handle, buffer.data(), static_cast<std::size_t>(in.gcount())) < 0) {
        zip.check(ARCHIVE_FATAL);
      }
    }
    if (in.bad()) throw Failure("cannot read " + source.absolute.string());
  }
  zip.check(archive_write_close(zip.handle));
}

fs::path temporary_sibling(const fs::path& path) {
  std::random_device random;
  return path.parent_path() / ("." + path.filename().string() + ".tmp-" + std::to_string(random()));
}

// Writes the index of `archive_path` beside it; returns its file name and digest.
std::pair<std::string, std::string> write_index(const fs::path& archive_path) {
  const std::string text = dump_file_form(index_to_json(index_archive(archive_path)));
  const std::string name = index_file_name(archive_path);
  write_file_atomically(archive_path.parent_path() / name, text);
  Sha256 digest;
  digest.update(text);
  return {name, digest.hex_digest()};
}

// Writes the manifest, signed unless asked not to: the signature file first, so a player who reads
// the new manifest finds its signature (one who reads in between sees the old manifest refused once).
// An unsigned publication removes an earlier signature, which would no longer fit.
void write_manifest(const fs::path& path, const Json& manifest, const fs::path& data_dir, bool sign,
                    std::string* fingerprint) {
  const std::string bytes = dump_file_form(manifest);
  if (sign) {
    *fingerprint = sign_manifest(data_dir, path, bytes);
  } else {
    fs::remove(path.parent_path() / SIGNATURE_FILE_NAME);
  }
  write_file_atomically(path, bytes);
}

}  // namespace

fs::path publish_data_dir(const fs::path& given, const fs::path& patches_dir) {
  if (!given.empty()) return given;
  const fs::path parent = patches_dir.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

Json publish_build(const PublishOptions& options, std::string* fingerprint) {
  const fs::path data_dir = publish_data_dir(options.data_dir, options.patches_dir);
  check_version(options.version);
  if (!fs::is_directory(options.folder)) throw Failure(options.folder.string() + " is not a folder");
  const std::vector<SourceEntry> entries = collect_entries(options.folder);
  if (std::none_of(entries.begin(), entries.end(), [](const SourceEntry& e) { return S_ISREG(e.status.st_mode); })) {
    throw Failure(options.folder.string() + " holds no files to publish");
  }
  if (!fs::is_regular_file(options.folder / options.exe_relative)) {
    std::fprintf(stderr, "publish: note: %s is not a file in %s; the launcher will not find the client there\n",
                 options.exe_relative.c_str(), options.folder.c_str());
  }

  fs::create_directories(options.patches_dir);
  const std::string filename = "quarnvale-" + options.version + ".zip";
  const fs::path archive_path = options.patches_dir / filename;
  const fs::path staging = temporary_sibling(archive_path);
  try {
    write_zip(staging, entries);
    fs::rename(staging, archive_path);
  } catch (...) {
    std::error_code ignored;
    fs::remove(staging, ignored);
    throw;
  }

  const auto [index_name, index_sha256] = write_index(archive_path);
  Json manifest{{"filename", filename},
                {"version", options.version},
                {"sha256", sha256_file(archive_path)},
                {"size_bytes", fs::file_size(archive_path)},
                {"exe_relative", options.exe_relative},
                {"stub", options.stub},
                {"product", PRODUCT_NAME},
                {INDEX_FILENAME_KEY, index_name},
                {INDEX_SHA256_KEY, index_sha256},
                {PUBLICATION_KEY, next_publication(data_dir)}};
  write_manifest(options.patches_dir / "manifest.json", manifest, data_dir, options.sign, fingerprint);
  return manifest;
}

Json publish_index(const PublishIndexOptions& options, std::string* fingerprint) {
  const fs::path manifest_path =
      options.manifest.empty() ? options.archive.parent_path() / "manifest.json" : options.manifest;
  const fs::path data_dir = publish_data_dir(options.data_dir, manifest_path.parent_path());
  Json manifest = decode_json_body(read_file_bytes(manifest_path));
  if (!manifest.is_object()) throw Failure(manifest_path.string() + " holds no JSON object");
  // The index is bound to the archive the manifest describes: for any other archive it would send
  // players entries at the wrong places.
  const std::string archive_sha256 = sha256_file(options.archive);
  if (ascii_lower(trim(member_text(manifest, "sha256"))) != archive_sha256) {
    throw Failure(manifest_path.string() + " does not describe " + options.archive.string() + ": its sha256 is not " +
                  archive_sha256);
  }
  const auto [index_name, index_sha256] = write_index(options.archive);
  const std::string filename = member_text(manifest, "filename");
  const auto folder_end = filename.find_last_of("/\\");
  manifest[INDEX_FILENAME_KEY] =
      folder_end == std::string::npos ? index_name : filename.substr(0, folder_end + 1) + index_name;
  manifest[INDEX_SHA256_KEY] = index_sha256;
  // Other content, so a publication of its own.
  manifest[PUBLICATION_KEY] = next_publication(data_dir);
  write_manifest(manifest_path, manifest, data_dir, options.sign, fingerprint);
  return manifest;
}

}  // namespace qv::devhost
