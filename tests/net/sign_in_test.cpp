/*
 * Follows a sign-in or registration through its three pure steps: checking the typed fields,
 * building the request body and reading the server's answer. The kind of request selects the
 * wording, the password length rule and the extra member of the body.
 */
#include "net/sign_in.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace qv {
namespace {

TEST(SignInValidation, FirstFailingTestWins) {
  struct Case {
    SignInKind kind;
    const char* user;
    const char* password;
    const char* server;
    std::optional<std::string> problem;
  };
  // The tests run in the order credentials, password length, server address. That is why "12345"
  // with an empty server reports the password and not the address.
  const std::vector<Case> cases = {
      {SignInKind::login, "", "", "", "Enter your username and password."},
      {SignInKind::registration, "", "secret1", "h", "Enter a username and password to register."},
      {SignInKind::login, "ann", "x", "h", std::nullopt},  // sign-in has no length test
      {SignInKind::registration, "ann", "12345", "", "Password must be at least 6 characters."},
      {SignInKind::registration, "ann", "123456", "h", std::nullopt},
      {SignInKind::registration, "ann", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "h", std::nullopt},
      {SignInKind::login, "ann", "      ", "h", std::nullopt},  // blanks count as a password
      {SignInKind::login, "ann", "pw", "  ", "Enter the Server address your host gave you."},
      {SignInKind::registration, "ann", "secret1", "", "Enter the Server address your host gave you."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign_in_problem(c.kind, c.user, c.password, c.server), c.problem) << c.user << "/" << c.password;
  }
}

TEST(SignInBody, MembersInOrder) {
  // Blanks around the password are sent as typed, since trimming them would change the password.
  // Registration also sends the username as the display name.
  EXPECT_EQ(sign_in_body(SignInKind::login, "ann", " pw ").dump(), R"({"username":"ann","password":" pw "})");
  EXPECT_EQ(sign_in_body(SignInKind::registration, "ann", "secret").dump(),
            R"({"username":"ann","password":"secret","display_name":"ann"})");
}

TEST(SignInAnswer, RequiresTokenAndUsername) {
  const LoginState full =
      login_state_from_answer(Json{{"access_token", "t"}, {"username", "Ann"}, {"display_name", "Annie"}}, "ann");
  EXPECT_EQ(full.token, "t");
  EXPECT_EQ(full.username, "Ann");
  EXPECT_EQ(full.display_name, "Annie");
  // A null display name falls back to the name the player typed, "ann", and not to the server's
  // spelling "Ann".
  EXPECT_EQ(login_state_from_answer(Json{{"access_token", "t"}, {"username", "Ann"}, {"display_name", nullptr}}, "ann")
                .display_name,
            "ann");
  EXPECT_THROW(login_state_from_answer(Json{{"username", "Ann"}}, "ann"), Failure);
  EXPECT_THROW(login_state_from_answer(Json{{"access_token", "t"}}, "ann"), Failure);
}

}  // namespace
}  // namespace qv
