#include "install/archive/entry_path.h"

#include "core/contained_path.h"
#include "core/path_text.h"

#include <algorithm>
#include <system_error>

namespace qv {
namespace {

bool has_dot_dot_component(std::string_view name) {
  while (true) {
    const auto slash = name.find('/');
    if (name.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) return false;
    name.remove_prefix(slash + 1);
  }
}

std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code error;
  auto result = std::filesystem::weakly_canonical(path, error);
  return error ? path.lexically_normal() : result;
}

}  // namespace

std::string entry_test_name(std::string_view entry) {
  std::string name(entry);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::optional<std::string> unsafe_entry_name_message(std::string_view entry) {
  const std::string name = entry_test_name(entry);
  if (name.starts_with('/') || has_dot_dot_component(name)) return "Unsafe path in zip: " + std::string(entry);
  if (names_another_drive(name)) return "Unsafe extract path: " + std::string(entry);
  return std::nullopt;
}

std::optional<std::string> unsafe_entry_message(const std::filesystem::path& resolved_dest, std::string_view entry) {
  if (auto message = unsafe_entry_name_message(entry)) return message;
  const std::string name = entry_test_name(entry);
  const auto target = resolved(resolved_dest / path_from_utf8(name));
  if (!is_within(resolved_dest, target)) return "Unsafe extract path: " + std::string(entry);
  return std::nullopt;
}

}  // namespace qv
