/*
 * Makes the new index from the kept one and a single delta, with digests guarding the way. The
 * kept text's digest picks the delta, the delta's own digest is checked before its text is parsed,
 * and the manifest's index digest decides whether the result is returned. The two size rules weigh
 * download costs; the one for the parts is applied in index_by_parts.
 */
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

}  // namespace

// A 300 KB delta loses to a gzipped index of 250 KB; at equal sizes, or with no size known, the
// delta stays in play.
bool cheaper_than_delta(std::int64_t delta_bytes, std::optional<std::int64_t> gzipped_whole) {
  return gzipped_whole && *gzipped_whole < delta_bytes;
}

bool parts_are_cheaper(std::int64_t missing_bytes, std::int64_t parts_bytes,
                       std::optional<std::int64_t> gzipped_whole) {
  // With 1000 bytes of parts and no gzipped size, up to 500 missing bytes still favour the parts.
  return missing_bytes <= (gzipped_whole ? *gzipped_whole : parts_bytes / 2);
}

std::optional<std::string> index_by_delta(const InstallSite& site, const BuildInstall& request) {
  const std::string expected = stated_digest(request.manifest, INDEX_SHA256_KEY);
  auto kept = kept_index_text(site);
  if (!kept || expected.empty()) return std::nullopt;
  const std::string kept_digest = sha256_text(*kept);
  if (kept_digest == expected) return kept;
  std::optional<IndexDeltaLink> link;
  try {
    link = delta_named_for(request.manifest, kept_digest);
  } catch (const Failure& unusable) {
    return delta_given_up(request, unusable.what());
  }
  // Neither case is a failure, so no fallback is reported, unlike the exits through
  // delta_given_up.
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
  // apply_index_delta checks the delta's form and its starting index, not its outcome, so this
  // comparison alone proves the text.
  if (sha256_text(text) != expected) {
    return delta_given_up(request, "The host's index delta did not make the index its manifest names.");
  }
  return text;
}

}  // namespace qv
