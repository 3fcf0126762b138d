#pragma once

#include <stdexcept>
#include <string>

namespace qv {

// Every failure the launcher raises carries the text a player reads; there are no error codes.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
