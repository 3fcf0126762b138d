#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/cancel.h"

namespace qv {

// What a move of the game is doing, for the player.
enum class MoveStep { copying, checking, switching };
using MoveProgress = std::function<void(MoveStep step, std::int64_t done, std::int64_t total)>;

// Moves the installed game into `target` (another disk, say) and makes `game_dir` a folder link to
// it; a `target` naming `game_dir` itself moves it back into a real folder there. The files are
// copied (times, modes and links inside kept), the copy is checked against the install's record
// of its files, then `game_dir` changes from the old place to the new one in one rename (two
// where the system cannot exchange two names, put right by the next start), and only then is the
// old place removed. A move cut off at any point leaves `game_dir` whole: finish_interrupted_move
// then finishes it or undoes it. Throws Failure with a sentence when no build is installed, when
// `target` lies inside the game, already holds the game, holds other files or sits on a disk
// without room for it, when another launcher works on the game, when the copy fails or does not
// match, and when no folder link can be made beside Game (exFAT, Wine; the copy then removed, the
// game where it was). Whether the game runs is the caller's
// to check.
void move_game(const std::filesystem::path& game_dir, const std::filesystem::path& target,
               const MoveProgress& progress = {}, const CancelFlag* cancel = nullptr);

// Finishes or undoes a move of `game_dir` that was cut off, as its journal beside Game says; does
// nothing when no move was under way or another launcher is moving the game. Failures are
// ignored: the next start tries again.
void finish_interrupted_move(const std::filesystem::path& game_dir);

// The folder beside Game where a move keeps its journal, its lock and the names it renames through.
std::filesystem::path move_work_folder(const std::filesystem::path& game_dir);

}  // namespace qv
