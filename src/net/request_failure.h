#pragma once

#include "core/errors.h"

namespace qv {

// A request that did not bring the answer asked for: a final status outside 200-299 ("HTTP {code}:
// {detail}"), an exchange that libcurl could not make or finish ("Connection failed: {reason}",
// "Transfer interrupted: {reason}", libcurl's refusal of a URL), or a success body that is not JSON
// ("Invalid JSON from {url}: {error}"). Its message is the request layer's text, which only the
// failure wording turns into the player's sentence.
class RequestFailure : public Failure {
 public:
  using Failure::Failure;
  // A failure whose message is already the player's sentence (a proxy that did not answer), which
  // the failure wording leaves as it is.
  struct Worded {};
  RequestFailure(const std::string& message, FailureKind kind, Worded) : Failure(message, kind), worded_(true) {}
  bool worded() const { return worded_; }

 private:
  bool worded_ = false;
};

// A success whose body is not JSON ("Invalid JSON from {url}: {error}"): a caller that knows what
// the answer should have been says so in its own words.
class NotJsonAnswer : public RequestFailure {
 public:
  using RequestFailure::RequestFailure;
};

}  // namespace qv
