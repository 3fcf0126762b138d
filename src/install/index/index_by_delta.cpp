#include "install/index/index_by_delta.h"

#include "core/errors.h"
#include "install/digest.h"
#include "install/digest_text.h"
#include "install/index/file_index.h"
#include "install/index/index_by_parts.h"
#include "install/index/index_delta.h"
#include "install/index/index_file_request.h"
#include "install/index/index_head.h"

namespace qv {
namespace {

// Tells why the delta was given up for the parts, or for the whole index where no head is named.
std::nullopt_t delta_given_up(const BuildInstall& request, const std::string& why) {
  const bool head = !member_text(request.manifest, INDEX_HEAD_FILENAME_KEY).empty();
  const std::string sentence = why + (why.ends_with('.') ? "" : ".");
  report_fallback(request, sentence + (head ? " Downloading the file index by its parts instead."
                                            : " Downloading the whole file index instead."));
  return std::nullopt;
}

// Whether the kept index, noted as `noted`, is plainly of no use: the manifest wants another index
// (`expected`) and names no delta from it. Where nothing is noted, or the manifest's deltas cannot
// be read, it says no: the kept index is then read, and why it cannot serve is told.
bool no_delta_named_for(const Json& manifest, const std::string& noted, const std::string& expected) {
  if (noted.empty() || noted == expected) return false;
  try {
    return !delta_named_for(manifest, noted);
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace

bool cheaper_than_delta(std::int64_t delta_bytes, std::optional<std::int64_t> gzipped_whole) {
  return gzipped_whole && *gzipped_whole < delta_bytes;
}

bool parts_are_cheaper(std::int64_t missing_bytes, std::int64_t parts_bytes,
                       std::optional<std::int64_t> gzipped_whole) {
  return missing_bytes <= (gzipped_whole ? *gzipped_whole : parts_bytes / 2);
}

std::optional<std::string> index_by_delta(const InstallSite& site, const BuildInstall& request) {
  const std::string expected = stated_digest(request.manifest, INDEX_SHA256_KEY);
  if (expected.empty()) return std::nullopt;
  // The note names the kept index without hashing it all again: the index a delta makes from it is
  // checked against the manifest's digest below. Where it names the index the manifest wants, the
  // kept text serves as it stands, so it is hashed first.
  std::string kept_digest = kept_index_digest(site);
  if (no_delta_named_for(request.manifest, kept_digest, expected)) return std::nullopt;  // nothing to read it for
  auto kept = kept_index_text(site);
  if (!kept) return std::nullopt;
  if (kept_digest.empty() || kept_digest == expected) kept_digest = sha256_text(*kept);
  if (kept_digest == expected) return kept;
  std::optional<IndexDeltaLink> link;
  try {
    link = delta_named_for(request.manifest, kept_digest);
  } catch (const Failure& unusable) {
    return delta_given_up(request, unusable.what());
  }
  if (!link || cheaper_than_delta(link->size, gzipped_index_size(request))) return std::nullopt;
  if (request.index_url.find('/') == std::string::npos) return std::nullopt;
  std::string failure;
  const auto delta = fetch_index_file(request, beside_index(request, link->filename), link->size, failure);
  if (!delta) return delta_given_up(request, "The host's index delta could not be downloaded. " + failure);
  if (sha256_text(*delta) != link->sha256)
    return delta_given_up(request, "The host's index delta did not match its manifest.");
  std::string text;
  try {
    text = apply_index_delta(*kept, kept_digest, *delta);
  } catch (const Failure& unusable) {
    return delta_given_up(request, unusable.what());
  }
  if (sha256_text(text) != expected) {
    return delta_given_up(request, "The host's index delta did not make the index its manifest names.");
  }
  return text;
}

}  // namespace qv
