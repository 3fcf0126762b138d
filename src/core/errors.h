#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// Every failure the launcher raises carries the text a player reads; there are no error codes.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure whose message is already the sentence the player reads: worded once already, or
// holding numbers and folder names the wording must not touch ("500.0 MB" is no server error). The
// failure wording passes it on unchanged.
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
