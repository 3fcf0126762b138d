#pragma once

#include <exception>
#include <string>

namespace qv {

// The sentence a player reads for a failure that ends a flow: a WordedFailure as it stands, any
// other failure through the failure wording (friendly_http_error), so each message is worded
// exactly once on its way to the player.
std::string player_message(const std::exception& failure);

}  // namespace qv
