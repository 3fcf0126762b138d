#pragma once

#include <filesystem>
#include <optional>

#include "core/cancel.h"
#include "install/record/install_record.h"

namespace qv {

// Carries into the build staged at `staged` everything in `game` that the previous build did not
// bring (by its record of installed files; with no record, everything): what the game and the player
// made there, their files, folders (empty ones too) and links. A file is hard-linked, or copied
// where a link cannot be made, so Game keeps its own until the swap; a link is made anew with the
// same target, which is read and never followed, and only where it stays inside Game. Where the new
// build puts a file or a link of its own at a path, that path stays the build's.
//
// Carries all or fails: Game is walked as a whole before the swap, and nothing of Game changes
// here, so a failure leaves Game as it was. Throws Failure in the player's words when a folder of
// Game cannot be read (naming it), when the new build puts a file where Game holds a folder of the
// player's files or a folder where Game holds a player's file (naming the file), or when a link of
// Game leads outside it (naming the link); Cancelled when `cancel` is set.
// `previous` is Game's record of installed files as read by the caller (nothing when it has none).
void carry_players_files(const std::filesystem::path& game, const std::optional<InstallRecord>& previous,
                         const std::filesystem::path& staged, const CancelFlag* cancel);

}  // namespace qv
