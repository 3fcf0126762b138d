#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/reporter.h"
#include "core/json_text.h"
#include "install/install_request.h"
#include "net/request_failure.h"

namespace qv {

// What a fetch of a build tells the player beyond the download's own figures.
struct FetchTexts {
  std::string prefix{};                    // before every progress text ("Next build v1.1: ")
  std::function<void(double)> fraction{};  // how far the fetch is, from 0 to 1, as it goes
};

// The request that the install flow and the fetch ahead both make for the build `manifest`
// describes (the current one or the coming one): its archive and file index served under the
// patch address in the form, into the state's Game, the download's figures told to `reporter`,
// stopped by the state's cancel flag. Why an update gives way to a larger fetch is told to
// `reporter` as a status and kept among the state's recent failures, which the report for the host
// carries. `part_kept` is set once some of the build is on the disk
// for the next try to go on from; it must outlive the request.
BuildInstall build_request(AppState& state, Reporter& reporter, const Json& manifest, bool& part_kept,
                           FetchTexts texts = {});

// The player's words for a request of the build that failed: the request layer's sentence, and,
// when `part_kept`, that the next try goes on from what was downloaded.
[[noreturn]] void throw_fetch_failure(const RequestFailure& failure, bool part_kept);

}  // namespace qv
