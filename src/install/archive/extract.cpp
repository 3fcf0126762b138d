#include "install/archive/extract.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/contained_path.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/text.h"
#include "install/archive/central_directory.h"
#include "install/archive/entry_path.h"
#include "install/archive/extract_platform.h"
#include "install/archive/fresh_tree_writer.h"
#include "install/digest.h"
#include "install/download/background_digest.h"

namespace qv {
namespace {

struct ReaderDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
  void operator()(archive* writer) const { archive_write_free(writer); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;
using Writer = std::unique_ptr<archive, WriterDeleter>;

constexpr std::size_t READ_BLOCK = 1 << 20;

// Entries up to this size are hashed on the extracting thread as their bytes come: handing each
// small file's one or two blocks to the hashing thread and waiting for its digest costs more than
// the hashing itself.
constexpr std::int64_t HASHED_INLINE = 1 << 20;

[[noreturn]] void fail_with(archive* handle, const std::string& fallback, FailureKind kind) {
  const char* message = archive_error_string(handle);
  throw Failure(message != nullptr ? message : fallback, kind);
}

// libarchive's writer speaks of the path it was given ("Could not unlink"); the player needs the entry.
// A failure of the system (a full disk) is told in the system's words rather than in libarchive's
// ("Write to restore size failed").
[[noreturn]] void fail_while_extracting(archive* writer, const std::string& entry_name) {
  const int error_number = archive_errno(writer);
  const char* message = archive_error_string(writer);
  const std::string reason = error_number > 0     ? std::generic_category().message(error_number)
                             : message != nullptr ? message
                                                  : "the file cannot be written.";
  fail_write("Cannot extract " + entry_name + ": " + reason, std::error_code(error_number, std::generic_category()));
}

Reader open_zip(const std::filesystem::path& zip_path) {
  Reader reader(archive_read_new());
  if (!reader) throw Failure("Cannot read " + path_to_utf8(zip_path) + ": out of memory");
  // The ZIP format alone, with no filter: a filter around the archive would unpack what no size
  // check saw, and some of libarchive's filters start outside programs.
  archive_read_support_format_zip(reader.get());
  // A name without the UTF-8 flag is CP437, as the ZIP format has it, on every platform: not the
  // system's code page. stored_entry_names then tells which name the archive means. Without the
  // conversion (a system that lacks it) such a name beyond ASCII matches none and is refused.
  archive_read_set_format_option(reader.get(), "zip", "hdrcharset", "CP437");
  const int opened = open_archive_file(reader.get(), zip_path, READ_BLOCK);
  if (opened != ARCHIVE_OK) {
    fail_with(reader.get(), "Cannot read " + path_to_utf8(zip_path), FailureKind::damaged_download);
  }
  return reader;
}

// Returns the next entry, or nullptr at the end. Warnings (a name in another character set) are no
// reason to stop.
archive_entry* next_entry(archive* reader) {
  archive_entry* entry = nullptr;
  const int status = archive_read_next_header(reader, &entry);
  if (status == ARCHIVE_EOF) return nullptr;
  if (status < ARCHIVE_WARN) fail_with(reader, "The archive cannot be read.", FailureKind::damaged_download);
  return entry;
}

struct ListedEntry {
  std::string name;                   // as the archive says it is (entry_name_text); for a message only when unreadable
  bool readable = true;               // whether the name could be read at all
  std::filesystem::path relative;     // normalised, "\" read as "/"
  std::string key;                    // `relative`, "/"-separated, without a trailing "/"
  std::optional<std::string> target;  // link target, "\" read as "/"; only for symbolic links
  bool plain = true;                  // a file or folder
  bool folder = false;
  std::int64_t size = 0;  // as the archive states it
};

struct Listing {
  std::vector<ListedEntry> entries;
  std::int64_t unpacked_bytes = 0;
};

// Whether the link `link` names a folder that the archive makes: one of its folder entries, or a
// folder on the way to another entry. (Links were checked to stay inside the archive's tree.)
bool links_to_folder(const ListedEntry& link, const std::vector<ListedEntry>& entries) {
  const auto normal = [](const std::filesystem::path& path) {
    const std::filesystem::path plain = path.lexically_normal();
    return plain.has_filename() ? plain : plain.parent_path();
  };
  const std::filesystem::path named = normal(link.relative.parent_path() / path_from_utf8(*link.target));
  for (const ListedEntry& entry : entries) {
    const std::filesystem::path path = normal(entry.relative);
    if (entry.folder && path == named) return true;
    const auto [differs, rest] = std::mismatch(named.begin(), named.end(), path.begin(), path.end());
    if (differs == named.end() && rest != path.end()) return true;
  }
  return false;
}

std::string key_of(const std::filesystem::path& relative) {
  std::string key = generic_path_to_utf8(relative);
  while (key.ends_with('/')) key.pop_back();
  return key;
}

Listing list_entries(const std::filesystem::path& zip_path) {
  Reader reader = open_zip(zip_path);
  const auto stored_names = stored_entry_names(zip_path);
  std::size_t unreadable_count = 0;
  Listing listing;
  while (archive_entry* entry = next_entry(reader.get())) {
    ListedEntry listed;
    const auto name = entry_name_utf8(entry);
    // The name is what the archive says (entry_name_text), whatever libarchive made of its bytes;
    // one that its directory does not name, or names twice apart, cannot be told.
    const auto stored = name ? stored_names.by_test_name.find(entry_test_name(*name)) : stored_names.by_test_name.end();
    if (stored != stored_names.by_test_name.end() && !stored_names.ambiguous.contains(stored->first)) {
      listed.name = stored->second;
      listed.relative = path_from_utf8(entry_test_name(listed.name)).lexically_normal();
      listed.key = key_of(listed.relative);
    } else if (name) {
      listed.readable = false;
      listed.name = utf8_with_replacements(*name);
    } else {
      // The unreadable names come in the directory's order; quote the next one where it is known.
      listed.readable = false;
      if (unreadable_count < stored_names.not_utf8.size()) {
        listed.name = utf8_with_replacements(stored_names.not_utf8[unreadable_count]);
      }
      ++unreadable_count;
    }
    const auto type = archive_entry_filetype(entry);
    listed.folder = type == AE_IFDIR;
    if (type == AE_IFLNK && archive_entry_symlink(entry) != nullptr) {
      listed.target = entry_test_name(archive_entry_symlink(entry));
    }
    listed.plain = archive_entry_hardlink(entry) == nullptr && (type == AE_IFREG || type == AE_IFDIR);
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      listed.size = archive_entry_size(entry);
      listing.unpacked_bytes += std::min<std::int64_t>(listed.size, INT64_MAX - listing.unpacked_bytes);
    }
    listing.entries.push_back(std::move(listed));
    if (archive_read_data_skip(reader.get()) < ARCHIVE_WARN) {
      fail_with(reader.get(), "The archive cannot be read.", FailureKind::damaged_download);
    }
  }
  return listing;
}

// Whether any folder on the way to `relative` (itself excluded) is one of the archive's links.
bool passes_through_link(const std::filesystem::path& relative, const std::set<std::string>& links) {
  if (relative.empty() || links.empty()) return false;
  std::filesystem::path prefix;
  auto component = relative.begin();
  for (auto next = std::next(component); component != relative.end() && next != relative.end(); ++component, ++next) {
    prefix /= *component;
    if (links.contains(key_of(prefix))) return true;
  }
  return false;
}

// Whether the link's target stays inside the destination: by the text of the archive's own links
// (link_stays_inside), and on disk, where a link already in the destination is followed.
bool link_lands_inside(const ListedEntry& link, const std::filesystem::path& resolved_dest,
                       const std::set<std::string>& links) {
  const auto is_link = [&links](std::string_view path) { return links.contains(std::string(path)); };
  if (!link_stays_inside(key_of(link.relative), *link.target, is_link)) return false;
  std::error_code error;
  const auto resolved = std::filesystem::weakly_canonical(
      resolved_dest / link.relative.parent_path() / path_from_utf8(*link.target), error);
  return !error && is_within(resolved_dest, resolved);
}

// Whether the entry names the destination itself ("", ".", "./"): nothing to do for a folder, which
// is there already.
bool is_destination_itself(const ListedEntry& entry) { return entry.key.empty() || entry.key == "."; }

// Whether the name ends in a file name of its own. A file or link called "", "." or "a/." would be
// written in place of a folder: of the destination itself, at worst.
bool ends_in_file_name(const ListedEntry& entry) {
  const std::string name = entry_test_name(entry.name);
  const std::string_view last = std::string_view(name).substr(name.rfind('/') + 1);
  return !last.empty() && last != ".";
}

// Throws for the first entry, in archive order, that could land outside `resolved_dest` or in place
// of it. In a `fresh` destination (empty when the extraction began) nothing but the archive's own
// entries can stand on the way, so a name that stays inside by its text and passes through none of
// the archive's links lands inside: the disk is not asked about every folder of every path.
void check_entries(const std::vector<ListedEntry>& entries, const std::filesystem::path& resolved_dest, bool fresh) {
  std::set<std::string> links;
  for (const auto& entry : entries) {
    if (entry.target) links.insert(entry.key);
  }
  for (const auto& entry : entries) {
    if (!entry.readable || entry.name.size() > MAX_ENTRY_NAME_BYTES) {
      throw Failure("Unsafe path in zip: " + entry.name, FailureKind::damaged_download);
    }
    if (const auto message =
            fresh ? unsafe_entry_name_message(entry.name) : unsafe_entry_message(resolved_dest, entry.name)) {
      throw Failure(*message, FailureKind::damaged_download);
    }
    if (!is_destination_itself(entry) && !is_game_path(entry.key)) {
      throw Failure("Unsafe path in zip: " + entry.name, FailureKind::damaged_download);
    }
    if (!entry.folder && !ends_in_file_name(entry)) {
      throw Failure("Unsafe path in zip: " + entry.name, FailureKind::damaged_download);
    }
    const bool allowed = entry.target ? link_lands_inside(entry, resolved_dest, links) : entry.plain;
    if (!allowed || passes_through_link(entry.relative, links)) {
      throw Failure("Unsafe extract path: " + entry.name, FailureKind::damaged_download);
    }
  }
}

// The SHA-256 of each entry as it is written: a small entry's on this thread, a large one's on the
// hashing thread (made when the first large entry comes), so its hashing overlaps the writing.
class EntryDigest {
 public:
  void start(std::int64_t stated_size) {
    background_ = stated_size > HASHED_INLINE;
    if (!background_) {
      inline_.reset();
    } else if (thread_) {
      thread_->reset();
    } else {
      thread_.emplace();
    }
  }
  void update(std::string_view bytes) {
    if (background_) {
      thread_->update(bytes);
    } else {
      inline_.update(bytes);
    }
  }
  std::string hex_digest() { return background_ ? thread_->hex_digest() : inline_.hex_digest(); }

 private:
  bool background_ = false;
  Sha256 inline_;
  std::optional<BackgroundSha256> thread_;
};

// Copies the entry's data through `write(block, size, offset)` and feeds it to `digest`. libarchive
// hands out sparse blocks with their offset; a hole between them reads as zero bytes.
template <typename Write>
void copy_data(archive* reader, EntryDigest& digest, const CancelFlag* cancel, const Write& write) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t hashed_to = 0;
  for (;;) {
    throw_if_cancelled(cancel);  // every block: one entry may be gigabytes
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return;
    // libarchive reports data that fails its CRC as a mere warning; for an install it is damage.
    if (status != ARCHIVE_OK) fail_with(reader, "The archive cannot be read.", FailureKind::damaged_download);
    write(block, size, offset);
    if (offset > hashed_to) digest.update(std::string(static_cast<std::size_t>(offset - hashed_to), '\0'));
    digest.update(std::string_view(static_cast<const char*>(block), size));
    hashed_to = offset + static_cast<la_int64_t>(size);
  }
}

std::int64_t stated_size(archive_entry* entry) {
  return archive_entry_size_is_set(entry) ? archive_entry_size(entry) : INT64_MAX;
}

FreshTreeWriter::Times times_of(archive_entry* entry) {
  FreshTreeWriter::Times times;
  if (archive_entry_mtime_is_set(entry)) {
    times.mtime_seconds = archive_entry_mtime(entry);
    times.mtime_nanoseconds = archive_entry_mtime_nsec(entry);
  }
  return times;
}

// Writes the checked entries into the fresh destination: each path made once, from what this
// extraction made before, and never through anything else (FreshTreeWriter).
ExtractedDigests extract_into_fresh_folder(const std::filesystem::path& zip_path,
                                           const std::vector<ListedEntry>& entries,
                                           const std::filesystem::path& resolved_dest, const CancelFlag* cancel) {
  ExtractedDigests digests;
  EntryDigest digest;
  Reader reader = open_zip(zip_path);
  FreshTreeWriter writer(resolved_dest);
  // The second reading lists the entries in the same order as the first.
  for (const ListedEntry& listed : entries) {
    archive_entry* entry = next_entry(reader.get());
    if (entry == nullptr) throw Failure("The archive cannot be read.", FailureKind::damaged_download);
    throw_if_cancelled(cancel);
    if (is_destination_itself(listed)) continue;
    const auto type = archive_entry_filetype(entry);
    // The listing's kind decided the checks: an entry read as another kind now is damage.
    if (listed.folder != (type == AE_IFDIR) || listed.target.has_value() != (type == AE_IFLNK) ||
        !(type == AE_IFDIR || type == AE_IFLNK || type == AE_IFREG)) {
      throw Failure("The archive cannot be read.", FailureKind::damaged_download);
    }
    if (type == AE_IFDIR) {
      writer.make_folder(listed.key, listed.name, archive_entry_perm(entry), times_of(entry));
    } else if (type == AE_IFLNK) {
      writer.make_link(listed.key, listed.name, *listed.target, times_of(entry));
    } else {
      writer.open_file(listed.key, listed.name, archive_entry_perm(entry));
      digest.start(stated_size(entry));
      copy_data(reader.get(), digest, cancel,
                [&](const void* block, std::size_t size, la_int64_t offset) { writer.write(block, size, offset); });
      writer.close_file(times_of(entry));
      digests[listed.key] = digest.hex_digest();
    }
  }
  writer.finish();
  return digests;
}

ExtractedDigests extract_entries(const std::filesystem::path& zip_path, const std::vector<ListedEntry>& entries,
                                 const std::filesystem::path& resolved_dest, const CancelFlag* cancel) {
  ExtractedDigests digests;
  EntryDigest digest;
  Reader reader = open_zip(zip_path);
  Writer writer(archive_write_disk_new());
  if (!writer) throw Failure("Cannot extract " + path_to_utf8(zip_path) + ": out of memory");
  // Every entry was proven safe above, links already in the destination included; these guard the
  // writing itself once more. libarchive's link guard looks at every folder of every path, from the
  // root of the file system down; it is asked for only when the archive makes links of its own, as
  // only those can appear between the check and the writing.
  const bool makes_links =
      std::ranges::any_of(entries, [](const ListedEntry& entry) { return entry.target.has_value(); });
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_UNLINK |
                                                   (makes_links ? ARCHIVE_EXTRACT_SECURE_SYMLINKS : 0));
  // The second reading lists the entries in the same order as the first.
  for (const ListedEntry& listed : entries) {
    archive_entry* entry = next_entry(reader.get());
    if (entry == nullptr) throw Failure("The archive cannot be read.", FailureKind::damaged_download);
    throw_if_cancelled(cancel);
    if (is_destination_itself(listed)) continue;
    const auto destination = resolved_dest / listed.relative;
    set_entry_destination(entry, destination);
    if (archive_entry_filetype(entry) == AE_IFLNK && archive_entry_symlink(entry) != nullptr) {
      set_entry_link_target(entry, entry_test_name(archive_entry_symlink(entry)),
                            [&] { return links_to_folder(listed, entries); });
    }
    const bool regular_file = archive_entry_filetype(entry) == AE_IFREG;
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) fail_while_extracting(writer.get(), listed.name);
    digest.start(stated_size(entry));
    copy_data(reader.get(), digest, cancel, [&](const void* block, std::size_t size, la_int64_t offset) {
      if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
        fail_while_extracting(writer.get(), listed.name);
      }
    });
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) fail_while_extracting(writer.get(), listed.name);
    if (regular_file) digests[listed.key] = digest.hex_digest();
  }
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) fail_with(writer.get(), "Cannot extract.", FailureKind::other);
  return digests;
}

}  // namespace

ExtractedTree safe_extract_zip(const std::filesystem::path& zip_path, const std::filesystem::path& dest_dir,
                               const CancelFlag* cancel, const BeforeWriting& before_writing) {
  std::error_code error;
  std::filesystem::create_directories(dest_dir, error);
  if (error) throw Failure("Cannot create " + path_to_utf8(dest_dir) + ": " + error.message());
  const auto resolved_dest = std::filesystem::weakly_canonical(std::filesystem::absolute(dest_dir, error), error);
  if (error) throw Failure("Cannot open " + path_to_utf8(dest_dir) + ": " + error.message());

  // An empty destination (the install's fresh staging folder) holds nothing the archive did not make.
  const bool fresh = FreshTreeWriter::available() && std::filesystem::is_empty(resolved_dest, error) && !error;

  [[maybe_unused]] const Utf8Names utf8_names;
  const Listing listing = list_entries(zip_path);
  check_entries(listing.entries, resolved_dest, fresh);
  if (before_writing) before_writing(listing.unpacked_bytes, static_cast<std::int64_t>(listing.entries.size()));
  std::vector<std::pair<std::string_view, bool>> keys;
  keys.reserve(listing.entries.size());
  for (const auto& entry : listing.entries) {
    if (!is_destination_itself(entry)) keys.emplace_back(entry.key, entry.folder);
  }
  ExtractedTree tree{fresh && fresh_tree_fits(keys)
                         ? extract_into_fresh_folder(zip_path, listing.entries, resolved_dest, cancel)
                         : extract_entries(zip_path, listing.entries, resolved_dest, cancel),
                     {}};
  for (const auto& entry : listing.entries) {
    if (entry.target) tree.links.push_back(entry.relative);
  }
  return tree;
}

}  // namespace qv
