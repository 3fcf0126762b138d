/*
 * Chooses the wording by the exception's dynamic type, so classes derived from WordedFailure also
 * pass unchanged.
 */
#include "app/failure_message.h"

#include "core/errors.h"
#include "net/failure_wording.h"

namespace qv {

std::string player_message(const std::exception& failure) {
  if (dynamic_cast<const WordedFailure*>(&failure) != nullptr) return failure.what();
  return friendly_http_error(failure);
}

}  // namespace qv
