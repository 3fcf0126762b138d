#pragma once

#include <httplib.h>

#include <string>

#include "account_store.h"

namespace qv::devhost {

struct AuthSettings {
  bool registration_enabled = true;
  // Advertised in the health answer when not empty.
  std::string patches_base_url;
};

// Adds the auth routes to `server`: GET /health, POST /register and POST /login. `accounts` must
// outlive the server.
void add_auth_routes(httplib::Server& server, AccountStore& accounts, const AuthSettings& settings);

}  // namespace qv::devhost
