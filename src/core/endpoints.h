#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json_text.h"

namespace qv {

// The host's service ports, in table order. "game" is UDP and only handed to the game.
inline constexpr std::array<std::pair<std::string_view, int>, 4> DEFAULT_PORTS = {{
    {"auth", 8787},
    {"game", 8788},
    {"health", 8789},
    {"patches", 8790},
}};

// The port of the named service in DEFAULT_PORTS.
int default_port(std::string_view service);

// The host part of a URL or address; never empty ("127.0.0.1" when nothing is left). A bracketed
// IPv6 literal keeps its brackets.
std::string host_from_auth_url(std::string_view auth_url);

// The game port field read as a number: white space trimmed at both ends, an optional sign, then
// decimal digits. 8788 (the game's default port) when blank. Throws Failure "Game port must be a
// whole number." for anything else, and "Game port must be a whole number from 1 to 65535." for a
// number outside the range of ports.
long long parse_game_port(std::string_view text);

// Derives the endpoint set from a server address typed by the player and writes it into `record`
// (auth_url, game_host, game_port, game_health_url, patches_url, in that order); returns `record`
// itself. A user part ("user@"), a query and a fragment are dropped. An address that is blank or
// unusable (see unusable_server_address) leaves the record unchanged. `game_port` is kept when it is
// a whole number from 1 to 65535, else 8788. An address in host form keeps the record's `auth_url`
// when that is an https URL on the same host: the field holds the bare host after a derivation, and
// deriving again from it must not turn the password's https into plain http. Never fails, and every result is a usable
// endpoint: a bare host, and http or https URLs without a trailing "/".
Json& apply_server_address(Json& record, std::string_view address);

// Why a server address gives no usable endpoint, in the player's words, or nothing when it gives
// one (or is blank): a host that is empty or holds blanks or characters no host has, an unclosed
// "[", a port in URL form that is not a number from 1 to 65535, or a path with blanks or control
// characters.
std::optional<std::string> unusable_server_address(std::string_view address);

}  // namespace qv
