#include "install/download/manifest_request.h"

#include <string>

#include "core/cancel.h"
#include "core/errors.h"
#include "core/text.h"
#include "install/manifest.h"
#include "net/failure_wording.h"
#include "net/http_json.h"

namespace qv {

Json request_manifest(std::string_view patches_url, const CancelFlag* cancel) {
  const std::string base(strip_trailing_slashes(patches_url));
  if (base.empty()) throw Failure("Enter the Server address first.");
  Json manifest;
  try {
    manifest = http_json("GET", base + "/manifest.json", std::nullopt, 8.0, cancel);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& failure) {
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
  if (!is_published(manifest)) {
    throw Failure("The host has not published a game build yet.\n\nTell them to run: scripts\\publish-game-build.bat");
  }
  return manifest;
}

}  // namespace qv
