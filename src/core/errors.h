#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// Every failure the launcher raises carries the text a player reads; there are no error codes.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure whose message is already the sentence a player reads: it has been through the failure
// wording (friendly_http_error) once. Whoever reports a failure shows this one as it stands.
class WordedFailure : public Failure {
 public:
  using Failure::Failure;
};

// Bytes that are not valid UTF-8.
class TextDecodingError : public Failure {
 public:
  using Failure::Failure;
};

// Text that is not valid JSON. Readers that tolerate a damaged file catch this one only.
class JsonSyntaxError : public Failure {
 public:
  using Failure::Failure;
};

}  // namespace qv
