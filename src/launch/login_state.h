#pragma once

#include <string>

namespace qv {

// Who is signed in, as the auth service answered at login or registration.
struct LoginState {
  std::string token;
  std::string username;
  std::string display_name;
};

}  // namespace qv
