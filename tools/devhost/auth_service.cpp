/*
 * Answers the health, registration and login requests of the dev host over HTTP. Both POST routes
 * pass the body through read_credentials(), which gives either checked credentials or a refusal
 * with its status, and then ask the shared AccountStore to add or verify the account. Success ends
 * in the same signed-in reply with a fresh random token, which is not stored here.
 */
#include "auth_service.h"

#include <openssl/rand.h>

#include <optional>
#include <variant>

#include "core/errors.h"
#include "core/paths.h"
#include "core/text.h"
#include "http_common.h"

namespace qv::devhost {
namespace {

// The refusal text in /register spells this number out, so the two must change together.
constexpr std::size_t MIN_PASSWORD_LENGTH = 6;
constexpr std::size_t TOKEN_BYTES = 32;

// Refusal texts reach players as "HTTP {code}: {detail}", so they are written for them. They
// avoid the words the launcher's failure wording reacts to ("invalid", "unauthorized").
struct Refusal {
  int status;
  std::string detail;
};

struct Credentials {
  std::string username;
  std::string password;
  std::optional<std::string> display_name;
};

// Reads the request body as a JSON object with string members `username` and `password` (and,
// when `with_display_name`, an optional string or null `display_name`). The user name is trimmed.
std::variant<Credentials, Refusal> read_credentials(const std::string& body, bool with_display_name) {
  Json data;
  try {
    // A parse failure becomes a 422 answer here instead of leaving the route as an exception.
    data = decode_json_body(body);
  } catch (const Failure&) {
    return Refusal{422, "The request body must be a JSON object."};
  }
  if (!data.is_object()) return Refusal{422, "The request body must be a JSON object."};
  for (const char* key : {"username", "password"}) {
    if (!data.contains(key) || !data[key].is_string()) {
      return Refusal{422, std::string("The field '") + key + "' must be a text."};
    }
  }
  // Only the name is trimmed: " ann " registers and logs in as "ann", while spaces in a password
  // count.
  Credentials credentials{std::string(trim(data["username"].get<std::string>())), data["password"].get<std::string>(),
                          std::nullopt};
  if (credentials.username.empty()) return Refusal{422, "The username must not be empty."};
  // Login passes false, so a display_name in its body is ignored even when it is not a text.
  if (with_display_name && data.contains("display_name") && !data["display_name"].is_null()) {
    if (!data["display_name"].is_string()) return Refusal{422, "The field 'display_name' must be a text."};
    credentials.display_name = std::string(trim(data["display_name"].get<std::string>()));
  }
  return credentials;
}

std::string new_token() {
  unsigned char bytes[TOKEN_BYTES];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw Failure("no random bytes for a token");
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    // High half first, two digits a byte: 0xa7 gives "a7", and 32 bytes give a token of 64
    // characters.
    token += DIGITS[byte >> 4];
    token += DIGITS[byte & 0x0f];
  }
  return token;
}

// Tokens are handed to the game client; no service of the dev host checks them.
void reply_signed_in(httplib::Response& response, const Account& account) {
  reply_json(
      response, 200,
      Json{{"access_token", new_token()}, {"username", account.username}, {"display_name", account.display_name}});
}

}  // namespace

void add_auth_routes(httplib::Server& server, AccountStore& accounts, const AuthSettings& settings) {
  // The settings are copied into the handlers, which run long after this function has returned, so
  // the caller's object need not outlive it. The accounts are captured by reference and must.
  server.Get("/health", [settings](const httplib::Request&, httplib::Response& response) {
    Json body{{"product", PRODUCT_NAME}, {"registration_enabled", settings.registration_enabled}};
    // Without a base URL the "patches" member is left out altogether, not sent empty.
    if (!settings.patches_base_url.empty()) body["patches"] = Json{{"base_url", settings.patches_base_url}};
    reply_json(response, 200, body);
  });

  server.Post("/register", [&accounts, settings](const httplib::Request& request, httplib::Response& response) {
    if (!settings.registration_enabled) return reply_detail(response, 403, "Registration disabled");
    const auto read = read_credentials(request.body, true);
    if (const auto* refusal = std::get_if<Refusal>(&read))
      return reply_detail(response, refusal->status, refusal->detail);
    const auto& credentials = std::get<Credentials>(read);
    // Counts code points, not bytes, so a password of six accented letters is long enough and one
    // of three is not, though it may take six bytes in UTF-8.
    if (code_point_count(credentials.password) < MIN_PASSWORD_LENGTH) {
      return reply_detail(response, 422, "The password must be at least 6 characters.");
    }
    // An absent, null or blank display name falls back to the user name; blanks are already
    // trimmed to empty by read_credentials().
    const Account account{credentials.username, credentials.display_name.value_or("").empty()
                                                    ? credentials.username
                                                    : *credentials.display_name};
    // The store alone decides whether the name is free, so two registrations at once cannot both
    // get it.
    if (accounts.add(account, credentials.password) == AccountStore::Added::name_taken) {
      return reply_detail(response, 409, "That username is already taken.");
    }
    reply_signed_in(response, account);
  });

  server.Post("/login", [&accounts](const httplib::Request& request, httplib::Response& response) {
    const auto read = read_credentials(request.body, false);
    if (const auto* refusal = std::get_if<Refusal>(&read))
      return reply_detail(response, refusal->status, refusal->detail);
    const auto& credentials = std::get<Credentials>(read);
    const auto account = accounts.verify(credentials.username, credentials.password);
    // An unknown name and a wrong password both come back as no account, so they get the same
    // answer.
    if (!account) return reply_detail(response, 401, "Invalid username or password");
    reply_signed_in(response, *account);
  });
}

}  // namespace qv::devhost
