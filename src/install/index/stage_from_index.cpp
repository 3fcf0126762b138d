#include "install/index/stage_from_index.h"

#include <set>
#include <string_view>
#include <system_error>

#include "core/errors.h"
#include "core/extended_path.h"
#include "core/folder_walk.h"
#include "core/path_text.h"
#include "install/index/part_paths.h"
#include "install/index/symbolic_link.h"
#include "install/record/install_record.h"
#include "install/site/install_site.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

void set_executable(const fs::path& path, bool executable) {
  constexpr fs::perms EXEC = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(path, EXEC, executable ? fs::perm_options::add : fs::perm_options::remove);
}

// Puts the content of `source` at `target` with the executable bit the build wants: a hard link
// unless `copied`, else (or where no link can be made) a copy.
void place_file(const fs::path& source, const fs::path& target, bool executable, bool copied) {
  std::error_code error;
  if (!copied) {
    fs::create_hard_link(source, target, error);
    if (!error) return;
  }
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  fs::last_write_time(target, fs::last_write_time(source));
  set_executable(target, executable);
}

// The folders an index lays out: its folder entries and every folder on the way to an entry.
std::set<std::string> folders_of(const std::vector<IndexEntry>& index) {
  std::set<std::string> folders;
  for (const IndexEntry& entry : index) {
    if (entry.kind == IndexEntry::Kind::folder) folders.insert(entry.path);
    for (auto slash = entry.path.find('/'); slash != std::string::npos; slash = entry.path.find('/', slash + 1)) {
      folders.insert(entry.path.substr(0, slash));
    }
  }
  return folders;
}

// Makes the link `at` of the index entry `link`; a link to one of the build's folders is made as a
// folder link, which Windows tells apart from a file link (and refuses to follow otherwise).
void make_link(const IndexEntry& link, const fs::path& at, const std::set<std::string>& folders) {
  const fs::path target = path_from_utf8(link.target);
  const fs::path named = (path_from_utf8(link.path).parent_path() / target).lexically_normal();
  make_symbolic_link(target, at,
                     folders.contains(generic_path_to_utf8(named.has_filename() ? named : named.parent_path())));
}

// The folders of the staged tree, each made once: the staging folder starts empty and the index's
// paths were checked to lie below no file or link of the build, so the list of folders made so far
// says what stands on the way, and no path is looked up on disk component by component.
class StagedFolders {
 public:
  StagedFolders(const fs::path& root, const std::set<std::string>& standing)
      : root_(root), made_(standing.begin(), standing.end()) {}

  // Makes the folder `path` ("/"-separated, relative to the root) and every folder above it.
  void make(std::string_view path) {
    if (path.empty() || made_.contains(path)) return;
    const auto slash = path.rfind('/');
    if (slash != std::string_view::npos) make(path.substr(0, slash));
    // Throws when anything but a folder stands there.
    fs::create_directory(extended_length_path(root_ / path_from_utf8(path)));
    made_.emplace(path);
  }
  void make_parent_of(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash != std::string_view::npos) make(path.substr(0, slash));
  }

 private:
  const fs::path& root_;
  std::set<std::string, std::less<>> made_;
};

}  // namespace

StandingTree take_kept_base(const KeptBase& base, const std::vector<IndexEntry>& index, const fs::path& staged) {
  fs::remove(staged);
  fs::rename(base.root, staged);
  const std::set<std::string> build_folders = folders_of(index);
  StandingTree standing;
  std::vector<fs::path> unwanted;
  walk_folder(staged, [&](const WalkedEntry& entry) {
    const std::string path = generic_path_to_utf8(entry.relative);
    // Whatever lies below a folder that goes is no path of the build either, and goes with it.
    if (fs::is_directory(entry.status) && build_folders.contains(path)) {
      standing.folders.insert(path);
    } else if (fs::is_regular_file(entry.status) && base.files.contains(path)) {
      standing.files.insert(path);
    } else {
      unwanted.push_back(entry.path);
    }
  });
  for (const fs::path& path : unwanted) {
    if (!remove_work_tree(path)) throw Failure("Cannot remove " + path_to_utf8(path));
  }
  return standing;
}

bool executable_bit_differs(const fs::path& path, bool wanted) {
  std::error_code error;
  const auto bit = executable_bit(fs::status(path, error));
  return bit && *bit != wanted;
}

bool hard_links_work(const fs::path& source, const fs::path& folder) {
  const fs::path probe = folder / "link-probe";
  std::error_code error;
  fs::remove(probe, error);
  fs::create_hard_link(source, probe, error);
  const bool linked = !error;
  fs::remove(probe, error);
  return linked;
}

void stage_build(const std::vector<IndexEntry>& index, const DeltaPlan& plan,
                 const std::map<std::string, ChunkedFile>& chunked, const fs::path& parts_dir, const fs::path& staged,
                 const StandingTree& standing, const CancelFlag* cancel) {
  std::set<std::string> parts_taken;
  std::map<std::string, fs::path> assembled;  // by content: where it was put together first
  const std::set<std::string> build_folders = folders_of(index);
  StagedFolders folders(staged, standing.folders);
  for (const IndexEntry& entry : index) {
    throw_if_cancelled(cancel);
    // The staging folder lies deep already, and an entry's path may be long: on Windows each path
    // goes to the system in the extended-length form.
    const fs::path target = extended_length_path(staged / path_from_utf8(entry.path));
    folders.make_parent_of(entry.path);
    switch (entry.kind) {
      case IndexEntry::Kind::folder:
        folders.make(entry.path);
        break;
      case IndexEntry::Kind::link:
        make_link(entry, target, build_folders);
        break;
      case IndexEntry::Kind::file:
        if (standing.files.contains(entry.path)) break;
        if (const auto local = plan.local.find(entry.path); local != plan.local.end()) {
          place_file(extended_length_path(local->second.source), target, entry.executable, local->second.copied);
        } else if (const auto file = chunked.find(entry.sha256); file != chunked.end()) {
          // A further path of the same content gets a copy of the first.
          if (const auto first = assembled.find(entry.sha256); first != assembled.end()) {
            place_file(first->second, target, entry.executable, true);
            break;
          }
          if (!assemble_chunked_file(file->second, parts_dir, target, cancel)) throw AssemblyFailed{};
          set_executable(target, entry.executable);
          assembled.emplace(entry.sha256, target);
        } else {
          // A part is the launcher's own and goes once the build is in place: the first path takes it
          // as it is, given the executable bit the build wants.
          const fs::path part = part_path(parts_dir, entry.sha256);
          const bool first_use = parts_taken.insert(entry.sha256).second;
          if (first_use) set_executable(part, entry.executable);
          place_file(part, target, entry.executable, !first_use);
        }
        break;
    }
  }
}

}  // namespace qv
