#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// An archive entry's name with every "\" turned into "/", the form all path tests work on.
std::string entry_test_name(std::string_view entry);

// Whether `name` (an entry_test_name) names a place on a drive of its own, whatever folder it is
// joined to: "C:/x" or "C:x" on Windows; elsewhere the colon is an ordinary character.
bool names_another_drive(std::string_view name);

// The tests of unsafe_entry_message that need only the name: "Unsafe path in zip: {entry}" for a
// name that begins with "/" or has a ".." component, "Unsafe extract path: {entry}" for a name of
// another drive (Windows). In a folder that holds only what the extraction made itself, where no link
// leads elsewhere, a name that passes these lands inside.
std::optional<std::string> unsafe_entry_name_message(std::string_view entry);

// Why the entry `entry` may not be extracted into the folder `resolved_dest` (absolute, links
// resolved), or nothing when it lands inside: "Unsafe path in zip: {entry}" for a name that begins
// with "/" or has a ".." component, "Unsafe extract path: {entry}" when the joined path, links
// followed, is neither that folder nor inside it (a sibling sharing its first letters is outside).
std::optional<std::string> unsafe_entry_message(const std::filesystem::path& resolved_dest, std::string_view entry);

}  // namespace qv
