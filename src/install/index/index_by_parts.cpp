#include "install/index/index_by_parts.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <system_error>

#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/own_folder.h"
#include "core/path_text.h"
#include "core/text.h"
#include "install/digest.h"
#include "install/digest_text.h"
#include "install/index/coming_index.h"
#include "install/index/entry_fetch.h"
#include "install/index/file_index.h"
#include "install/index/index_by_delta.h"
#include "install/index/index_cut.h"
#include "install/index/index_file_request.h"
#include "install/index/index_locations.h"
#include "install/install_decision.h"
#include "install/manifest.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr const char* KEPT_PARTS = "index.parts";
constexpr const char* KEPT_HEAD = "index.head.json";

// Tells why the update fetches the whole index instead of its parts.
void whole_index_instead(const BuildInstall& request, const std::string& why) {
  report_fallback(request, why + " Downloading the whole file index instead.");
}

// The head the manifest names, checked against its digest; "" when there is none or it fails, with
// why in `failure` (left as it is when the manifest names no head).
std::string head_named(const BuildInstall& request, std::string& failure) {
  const std::string name(trim(member_text(request.manifest, INDEX_HEAD_FILENAME_KEY)));
  const std::string expected = stated_digest(request.manifest, INDEX_HEAD_SHA256_KEY);
  if (name.empty() || request.index_url.find('/') == std::string::npos) return {};
  if (!is_parts_file_name(name) || expected.empty()) {
    failure = "The host's manifest names an index head that cannot be used.";
    return {};
  }
  const auto head = fetch_index_file(request, beside_index(request, name), MAX_INDEX_HEAD_BYTES, failure);
  if (!head) {
    failure = "The host's index head could not be downloaded. " + failure;
    return {};
  }
  if (sha256_text(*head) != expected) {
    failure = "The host's index head did not match its manifest.";
    return {};
  }
  return *head;
}

// The parts the launcher kept, by digest: where each lies in the kept parts file. Empty when
// nothing usable is kept; each part is checked again where it is used.
struct KeptParts {
  std::string text;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> parts;  // digest: offset, length
};

KeptParts read_kept(const InstallSite& site) {
  KeptParts kept;
  const fs::path folder = kept_index_folder(site);
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(folder, error))) return kept;
  try {
    const IndexHead head = head_from_json(read_file_bytes(folder / KEPT_HEAD, MAX_INDEX_HEAD_BYTES), MAX_INDEX_BYTES);
    kept.text = read_file_bytes(folder / KEPT_PARTS, static_cast<std::uintmax_t>(MAX_INDEX_BYTES));
    if (static_cast<std::int64_t>(kept.text.size()) != head.parts_size) return {};
    for (const IndexPart& part : head.parts) kept.parts.emplace(part.sha256, std::pair(part.offset, part.length));
  } catch (const Failure&) {
    return {};
  }
  return kept;
}

}  // namespace

fs::path kept_index_folder(const InstallSite& site) {
  return site.game.parent_path() / (fs::path("qvl-index-") += site.game.filename());
}

std::string fetch_index_head(const BuildInstall& request) {
  std::string ignored;
  return head_named(request, ignored);
}

IndexByParts index_by_parts(const InstallSite& site, const BuildInstall& request) {
  std::string failure;
  IndexByParts found{.text = std::nullopt, .head = head_named(request, failure)};
  if (found.head.empty()) {
    if (!failure.empty()) whole_index_instead(request, failure);
    return found;
  }
  const std::string expected = stated_digest(request.manifest, INDEX_SHA256_KEY);
  IndexHead head;
  try {
    head = head_from_json(found.head, MAX_INDEX_BYTES);
  } catch (const Failure& unreadable) {
    whole_index_instead(request, "The host's index head cannot be read: " + std::string(unreadable.what()));
    found.head.clear();
    return found;
  }
  const KeptParts kept = read_kept(site);
  // Each part from the kept parts where its digest is found there and its bytes still prove it.
  std::vector<std::optional<std::string_view>> local(head.parts.size());
  std::int64_t missing = 0;
  for (std::size_t i = 0; i < head.parts.size(); ++i) {
    const IndexPart& part = head.parts[i];
    const auto at = kept.parts.find(part.sha256);
    if (at != kept.parts.end() && at->second.second == part.length) {
      const std::string_view bytes = std::string_view(kept.text).substr(static_cast<std::size_t>(at->second.first),
                                                                        static_cast<std::size_t>(part.length));
      if (sha256_text(bytes) == part.sha256) local[i] = bytes;
    }
    if (!local[i]) missing += part.length;
  }
  // The whole index, gzipped, costs less.
  if (!parts_are_cheaper(missing, head.parts_size, gzipped_index_size(request))) return found;
  std::string text;
  const auto take = [&](const IndexPart& part, std::string_view bytes) {
    const auto rows = rebase_locations(bytes, part.base);
    if (!rows || static_cast<std::int64_t>(rows->size()) > MAX_INDEX_BYTES - static_cast<std::int64_t>(text.size())) {
      return false;
    }
    text += *rows;
    return true;
  };
  const std::string parts_url = beside_index(request, head.parts_file);
  const auto part_unusable = [&] {
    whole_index_instead(request, "A part of the host's file index cannot be used.");
    return found;
  };
  for (std::size_t i = 0; i < head.parts.size();) {
    if (local[i]) {
      if (!take(head.parts[i], *local[i])) return part_unusable();
      ++i;
      continue;
    }
    // Neighbouring parts to fetch go in one request.
    std::size_t end = i;
    while (end < head.parts.size() && !local[end]) ++end;
    const std::int64_t first = head.parts[i].offset;
    const std::int64_t last = head.parts[end - 1].offset + head.parts[end - 1].length - 1;
    const auto run = fetch_index_file(request, parts_url, last - first + 1, failure,
                                      ByteRange{.first = first, .last = last}, head.parts_size);
    if (!run) {
      whole_index_instead(request, "The parts of the host's file index could not be downloaded. " + failure);
      return found;
    }
    for (; i < end; ++i) {
      const IndexPart& part = head.parts[i];
      const std::string_view bytes = std::string_view(*run).substr(static_cast<std::size_t>(part.offset - first),
                                                                   static_cast<std::size_t>(part.length));
      if (sha256_text(bytes) != part.sha256) {
        whole_index_instead(request, "A part of the host's file index did not match its head.");
        return found;
      }
      if (!take(part, bytes)) return part_unusable();
    }
  }
  // The parts' digests came from the head; the index put together is the one the manifest names.
  if (sha256_text(text) != expected) {
    whole_index_instead(request, "The parts of the host's file index did not make the index its manifest names.");
    return found;
  }
  found.text = std::move(text);
  return found;
}

std::optional<std::string> kept_index_text(const InstallSite& site) {
  const fs::path folder = kept_index_folder(site);
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(folder, error))) return std::nullopt;
  try {
    const IndexHead head = head_from_json(read_file_bytes(folder / KEPT_HEAD, MAX_INDEX_HEAD_BYTES), MAX_INDEX_BYTES);
    const std::string parts = read_file_bytes(folder / KEPT_PARTS, static_cast<std::uintmax_t>(MAX_INDEX_BYTES));
    if (static_cast<std::int64_t>(parts.size()) != head.parts_size) return std::nullopt;
    std::string text;
    text.reserve(parts.size() + head.parts.size() * 64);
    for (const IndexPart& part : head.parts) {
      const std::string_view bytes =
          std::string_view(parts).substr(static_cast<std::size_t>(part.offset), static_cast<std::size_t>(part.length));
      if (sha256_text(bytes) != part.sha256) return std::nullopt;
      const auto rows = rebase_locations(bytes, part.base);
      if (!rows || static_cast<std::int64_t>(text.size() + rows->size()) > MAX_INDEX_BYTES) return std::nullopt;
      text += *rows;
    }
    return text;
  } catch (const Failure&) {
    return std::nullopt;
  }
}

void keep_installed_index(const InstallSite& site, std::string_view text, std::string_view head,
                          const std::vector<IndexEntry>& entries) {
  std::string parts = index_parts_for(head, text);
  std::string kept_head(head);
  if (parts.empty()) {
    try {
      IndexCut cut = cut_index_text(entries, text);
      cut.head.parts_file = KEPT_PARTS;
      kept_head = head_to_text(cut.head);
      parts = std::move(cut.parts_text);
    } catch (const Failure&) {
      return;  // an index not laid out a row to a line: the next update fetches it whole
    }
  }
  const fs::path folder = kept_index_folder(site);
  remove_link_in_place(folder);
  std::error_code error;
  try {
    // The parts first: a head never describes other parts than its own for longer than it takes to
    // replace it, and a mismatch costs only the parts it spoils.
    fs::create_directories(folder, error);
    write_file_atomically(folder / KEPT_PARTS, parts);
    write_file_atomically(folder / KEPT_HEAD, kept_head);
  } catch (const Failure&) {
    fs::remove_all(folder, error);
  }
}

void keep_index_of_installed_build(const InstallSite& site, const BuildInstall& request) {
  const std::string expected = stated_digest(request.manifest, INDEX_SHA256_KEY);
  if (request.index_url.empty() || expected.empty()) return;
  // What an update that ended in the whole archive fetched is not fetched again.
  const auto kept = kept_coming_index(site, request.manifest);
  const std::string head = kept && !kept->head.empty() ? kept->head : fetch_index_head(request);
  try {
    std::string ignored;
    auto text = kept ? std::optional(kept->text) : fetch_gzipped_index(request, ignored);
    if (!text) text = fetch_index_file(request, request.index_url, MAX_INDEX_BYTES, ignored);
    if (!text || sha256_text(*text) != expected) return;
    keep_installed_index(site, *text, head, index_from_json(*text, stated_size(request.manifest)));
  } catch (const Failure&) {
    if (request.cancel != nullptr && request.cancel->load()) throw;
  }
}

}  // namespace qv
