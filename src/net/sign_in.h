#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json_text.h"
#include "core/login_state.h"

namespace qv {

enum class SignInKind { login, registration };

// The first validation message that applies, checked before any request; nullopt when the fields
// may be sent. `username` is already trimmed.
std::optional<std::string> sign_in_problem(SignInKind kind, std::string_view username, std::string_view password,
                                           std::string_view server_address);

// The request body: username and password, plus display_name (the same trimmed name) for a
// registration.
Json sign_in_body(SignInKind kind, std::string_view username, std::string_view password);

// The login state from the service's answer. Throws Failure when the answer lacks `access_token` or
// `username`. The display name is the answer's when it holds a non-null one, else `typed_username`.
LoginState login_state_from_answer(const Json& answer, std::string_view typed_username);

// "/login" or "/register".
std::string_view sign_in_path(SignInKind kind);

}  // namespace qv
