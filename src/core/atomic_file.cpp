#include "core/atomic_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "core/atomic_file_replace.h"
#include "core/c_file.h"
#include "core/errors.h"
#include "core/path_text.h"

namespace qv {
namespace {

std::string system_message(int error_number) { return std::generic_category().message(error_number); }

constexpr std::string_view TEMPORARY_MARK = ".tmp-";

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::random_device random;
  auto name = path.filename();
  name += std::string(TEMPORARY_MARK) + std::to_string(random() % 1000000000u);
  return path.parent_path() / name;
}

// Whether `name` is a temporary that a write of `file_name` makes: the name, the mark, digits.
bool is_temporary_of(const std::string& name, const std::string& file_name) {
  const std::string prefix = file_name + std::string(TEMPORARY_MARK);
  if (name.size() <= prefix.size() || !name.starts_with(prefix)) return false;
  return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

}  // namespace

void remove_stale_temporaries(const std::filesystem::path& path) {
  // A write takes moments; a temporary this old was left by a process that ended mid-save.
  constexpr auto STALE_AFTER = std::chrono::minutes(2);
  const std::string file_name = path_to_utf8(path.filename());
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& entry : entries) {
    std::error_code ignored;
    if (!is_temporary_of(path_to_utf8(entry.path().filename()), file_name) || !entry.is_regular_file(ignored)) continue;
    const auto written = entry.last_write_time(ignored);
    if (!ignored && now - written > STALE_AFTER) std::filesystem::remove(entry.path(), ignored);
  }
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
  remove_stale_temporaries(path);
  replace_file(path, temporary_sibling(path), bytes, access);
}

std::string read_file_bytes(const std::filesystem::path& path, std::uintmax_t max_bytes) {
  const auto refuse = [&](const std::string& reason) -> std::string {
    throw Failure("Cannot read " + path_to_utf8(path) + ": " + reason);
  };
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return refuse(error.message());
  if (!std::filesystem::is_regular_file(status)) return refuse("it is not a regular file");
  const auto size = std::filesystem::file_size(path, error);
  if (error) return refuse(error.message());
  if (size > max_bytes) return refuse("it is too large");

  const CFile in = open_c_file(path, "rb");
  if (!in) return refuse(system_message(errno));
  // One byte more than allowed shows a file that grew since it was measured.
  std::string bytes(static_cast<std::size_t>(max_bytes < size + 1 ? max_bytes + 1 : size + 1), '\0');
  const std::size_t count = std::fread(bytes.data(), 1, bytes.size(), in.get());
  if (count < bytes.size() && std::ferror(in.get())) return refuse(system_message(errno));
  bytes.resize(count);
  if (bytes.size() > max_bytes) return refuse("it is too large");
  return bytes;
}

}  // namespace qv
