#pragma once

#include <array>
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

// Derives the endpoint set from a server address typed by the player and writes it into `record`
// (auth_url, game_host, game_port, game_health_url, patches_url, in that order); returns `record`
// itself. An address that is blank, or whose host part is empty, leaves the record unchanged.
// Never fails, and every result is a usable endpoint: http or https URLs without a trailing "/".
Json& apply_server_address(Json& record, std::string_view address);

}  // namespace qv
