#include "install/download/manifest_request.h"

#include <string>

#include "core/cancel.h"
#include "core/errors.h"
#include "core/text.h"
#include "install/manifest.h"
#include "net/failure_wording.h"
#include "net/http_json.h"
#include "net/request_failure.h"
#include "net/transfer_failure.h"

namespace qv {
namespace {

[[noreturn]] void throw_worded(const std::exception& failure) {
  const std::string worded = friendly_http_error(failure);
  // The wording's first rule blames the password for any "invalid" (a body that is not JSON) or
  // 401: no password goes with this request, so the manifest's failure is told as it is.
  if (worded.starts_with("Wrong username or password")) {
    throw Failure("The host's game description (manifest.json) cannot be read: " + std::string(failure.what()) +
                      "\n\nAsk the host to publish the build again.",
                  failure_kind(failure));
  }
  throw Failure(worded + "\n\nGame downloads use port 8790. Ask the host to open it and publish a build.",
                failure_kind(failure));
}

// The manifest and its signature file as served: exchanged before either is read.
Json checked_manifest(const std::string& base, const CancelFlag* cancel, const ManifestCheck& check) {
  const std::string url = base + "/manifest.json";
  std::string bytes;
  std::optional<std::string> signature;
  try {
    RawAnswer answer = http_get_raw(url, 8.0, MAX_JSON_BODY_BYTES, cancel);
    if (answer.status < 200 || answer.status > 299) {
      throw RequestFailure(status_failure_text(answer.status, answer.body));
    }
    if (answer.too_large) throw Failure("The server's answer is too large (more than 4 MiB).");
    bytes = std::move(answer.body);
    RawAnswer signed_by =
        http_get_raw(base + "/" + std::string(MANIFEST_SIGNATURE_NAME), 8.0, MAX_MANIFEST_SIGNATURE_BYTES + 1, cancel);
    if (signed_by.status >= 200 && signed_by.status <= 299) signature = std::move(signed_by.body);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& failure) {
    throw_worded(failure);
  }
  check(bytes, signature);
  try {
    return decode_json_answer(bytes, url);
  } catch (const std::exception& failure) {
    throw_worded(failure);
  }
}

}  // namespace

Json request_manifest(std::string_view patches_url, const CancelFlag* cancel, const ManifestCheck& check) {
  const std::string base(strip_trailing_slashes(patches_url));
  if (base.empty()) throw Failure("Enter the Server address first.");
  Json manifest;
  if (check) {
    manifest = checked_manifest(base, cancel, check);
  } else {
    try {
      manifest = http_json("GET", base + "/manifest.json", std::nullopt, 8.0, cancel);
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& failure) {
      throw_worded(failure);
    }
  }
  if (!is_published(manifest)) {
    throw Failure("The host has not published a game build yet.\n\nTell them to run: scripts\\publish-game-build.bat");
  }
  return manifest;
}

}  // namespace qv
