#pragma once

#include <string>

namespace qv {

// What a successful sign-in or registration gives the launcher, and what the game's session is
// made from; lives in memory only.
struct LoginState {
  std::string token;
  std::string username;
  std::string display_name;
};

}  // namespace qv
