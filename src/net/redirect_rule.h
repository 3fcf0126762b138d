#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Which redirects a request may follow.
enum class RedirectScope {
  // Anywhere over http or https, but never from https down to http.
  any_origin,
  // Only to the same scheme, host and port as the request's first URL: a request that carries the
  // password goes nowhere the player did not name.
  same_origin,
};

// Why the redirect from `from` (the URL just asked) to `to` (where the answer's Location leads,
// resolved against `from`) may not be followed, for a request whose first URL was `first`, in the
// player's words; nothing when it may. A `to` that is no http or https URL is left to libcurl's own
// limit on protocols.
std::optional<std::string> redirect_refusal(std::string_view first, std::string_view from, std::string_view to,
                                            RedirectScope scope);

// `location` (an answer's Location header) resolved against `base`, or "" when it gives no URL.
std::string resolve_location(const std::string& base, const std::string& location);

}  // namespace qv
