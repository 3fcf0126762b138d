#include "core/config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "core/atomic_file.h"
#include "core/damaged_file.h"
#include "core/errors.h"
#include "core/path_text.h"
#include "core/text.h"

namespace qv {
namespace {

void merge_into(Json& record, const Json& file_object) {
  for (const auto& [key, value] : file_object.items()) record[key] = value;
}

void add_notice(std::vector<ConfigNotice>* notices, std::string message, std::string detail = {}) {
  if (notices) notices->push_back({std::move(message), std::move(detail)});
}

// What stands at `path` in words, when it is neither a regular file nor missing.
std::string kind_of(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::directory:
      return "it is a folder";
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
      return "it is a device";
    case std::filesystem::file_type::fifo:
      return "it is a pipe";
    case std::filesystem::file_type::socket:
      return "it is a socket";
    default:
      return "it is something else";
  }
}

// Where the settings named by `path` live: `path` itself, or the file its links lead to, so that a
// link (as dotfile managers make) stays a link. `problem` says in plain words why nothing may be
// written there: only a regular file is ever replaced, and only in a folder that exists, so a
// device, a pipe or a folder given as the settings file (say /dev/null, as root) is left alone.
struct SettingsPlace {
  std::filesystem::path file;
  std::filesystem::file_type type = std::filesystem::file_type::none;
  std::string problem;
};

SettingsPlace settings_place(const std::filesystem::path& path) {
  constexpr int MOST_LINKS = 40;  // as the system itself follows
  SettingsPlace place{path, std::filesystem::file_type::none, {}};
  std::error_code error;
  for (int links = 0;; ++links) {
    const auto status = std::filesystem::symlink_status(place.file, error);
    place.type = status.type();
    if (place.type != std::filesystem::file_type::symlink) break;
    if (links == MOST_LINKS) return {place.file, place.type, "it is a chain of links that does not end"};
    const auto target = std::filesystem::read_symlink(place.file, error);
    if (error) return {place.file, place.type, error.message()};
    place.file = target.is_absolute() ? target : place.file.parent_path() / target;
  }
  using std::filesystem::file_type;
  if (place.type == file_type::regular) return place;
  if (place.type != file_type::not_found) {
    place.problem = place.type == file_type::none || place.type == file_type::unknown
                        ? error.message()
                        : kind_of(place.type) + ", not a regular file";
    return place;
  }
  const auto folder = place.file.has_parent_path() ? place.file.parent_path() : std::filesystem::path(".");
  if (!std::filesystem::is_directory(folder, error)) {
    // A --config path in a folder not made yet is refused rather than a folder tree made for it.
    place.problem = std::filesystem::exists(std::filesystem::symlink_status(folder, error))
                        ? path_to_utf8(folder) + " is not a folder"
                        : "the folder " + path_to_utf8(folder) + " does not exist";
  }
  return place;
}

std::string cannot_save(const std::filesystem::path& path, const std::string& problem) {
  return "The settings cannot be saved to " + path_to_utf8(path) + ": " + problem + ".";
}

enum class ReadOutcome { ok, missing, damaged, unreadable };

struct ObjectRead {
  ReadOutcome outcome;
  Json object;
  std::string problem;  // in plain words
};

ObjectRead read_object_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    if (error) return {ReadOutcome::unreadable, {}, error.message()};
    return {ReadOutcome::missing, {}, {}};
  }
  // A folder, a device or a pipe in a seed's place is skipped and never read: a device could send
  // bytes for ever and a pipe block the start.
  if (!std::filesystem::is_regular_file(std::filesystem::status(path, error))) {
    return {ReadOutcome::damaged, {}, "it is not a regular file"};
  }
  if (std::filesystem::file_size(path, error) > MAX_READ_FILE_BYTES && !error) {
    return {ReadOutcome::damaged, {}, "it is too large"};
  }
  std::string bytes;
  try {
    bytes = read_file_bytes(path);
  } catch (const Failure& failure) {
    return {ReadOutcome::unreadable, {}, failure.what()};
  }
  try {
    Json value = decode_json_body(bytes);
    if (!value.is_object()) return {ReadOutcome::damaged, {}, "it does not hold a JSON object"};
    return {ReadOutcome::ok, std::move(value), {}};
  } catch (const TextDecodingError&) {
    return {ReadOutcome::damaged, {}, "it is not UTF-8 text"};
  } catch (const JsonSyntaxError&) {
    // The parser's words quote the file (a user name, a secret): they are never shown.
    return {ReadOutcome::damaged, {}, "it is not valid JSON"};
  }
}

// The defaults merged with the seed file, skipping a seed that cannot be used.
Json seeded_defaults(const std::filesystem::path& example, std::vector<ConfigNotice>* notices) {
  Json record = default_config();
  const ObjectRead seed = read_object_file(example);
  if (seed.outcome == ReadOutcome::ok) {
    merge_into(record, seed.object);
  } else if (seed.outcome != ReadOutcome::missing) {
    add_notice(notices, "The example settings file " + path_to_utf8(example) + " could not be used (" + seed.problem +
                            "), so it was skipped.");
  }
  return record;
}

Json create_config(const std::filesystem::path& path, const std::filesystem::path& example,
                   std::vector<ConfigNotice>* notices) {
  Json record = seeded_defaults(example, notices);
  try {
    save_config(path, record);
  } catch (const Failure& failure) {
    add_notice(notices, "The settings file could not be created (" + std::string(failure.what()) +
                            "). The launcher runs with default settings until it can save them.");
  }
  return record;
}

}  // namespace

Json default_config() {
  return Json{
      {"auth_url", "http://127.0.0.1:8787"},
      {"game_host", "127.0.0.1"},
      {"game_port", 8788},
      {"game_health_url", "http://127.0.0.1:8789/health"},
      {"patches_url", "http://127.0.0.1:8790"},
      {"client_exe", ""},
      {"client_args_extra", Json::array()},
      {"last_username", ""},
      {"remember_username", true},
      {"remember_server", true},
      {"installed_version", ""},
      {"product", PRODUCT_NAME},
  };
}

Json load_config(const std::filesystem::path& path, std::vector<ConfigNotice>* notices,
                 const std::filesystem::path& example) {
  const SettingsPlace place = settings_place(path);
  if (!place.problem.empty()) {
    add_notice(notices, cannot_save(path, place.problem) + " The launcher runs with default settings.");
    return place.type == std::filesystem::file_type::not_found ? seeded_defaults(example, notices) : default_config();
  }
  remove_stale_temporaries(place.file);
  ObjectRead current = read_object_file(place.file);
  switch (current.outcome) {
    case ReadOutcome::ok: {
      Json record = default_config();
      merge_into(record, current.object);
      return record;
    }
    case ReadOutcome::missing:
      return create_config(path, example, notices);
    case ReadOutcome::unreadable:
      add_notice(notices, "The settings file " + path_to_utf8(path) + " could not be read (" + current.problem +
                              "). The launcher runs with default settings.");
      return default_config();
    case ReadOutcome::damaged:
      break;
  }
  // Through a link, the file it leads to is set aside in its own folder and the link kept.
  std::error_code error;
  const auto aside = set_damaged_file_aside(place.file, error);
  if (error) {
    add_notice(notices, "The settings file " + path_to_utf8(path) + " is damaged (" + current.problem +
                            ") and could not be moved aside (" + error.message() +
                            "). The launcher runs with default settings.");
    return seeded_defaults(example, notices);
  }
  // The player reads what happened and where the old file went; the error stream the full paths.
  add_notice(notices,
             "The settings file " + path_to_utf8(path.filename()) +
                 " was damaged and could not be read, so the launcher started with default settings. The old "
                 "file was kept " +
                 (place.file == path ? "beside it as " + path_to_utf8(aside.filename()) : "as " + path_to_utf8(aside)) +
                 ".",
             path_to_utf8(path) + ": " + current.problem + "; kept as " + path_to_utf8(aside));
  return create_config(path, example, notices);
}

std::ostream& operator<<(std::ostream& out, const ConfigNotice& notice) {
  out << notice.message;
  if (!notice.detail.empty()) out << '\n' << notice.detail;
  return out;
}

void save_config(const std::filesystem::path& path, const Json& data) {
  const SettingsPlace place = settings_place(path);
  if (!place.problem.empty()) throw Failure(cannot_save(path, place.problem));
  write_file_atomically(place.file, with_platform_newlines(dump_file_form(data)));
}

bool keeps_previous_build(const Json& value) {
  return !(value.is_boolean() && !value.get<bool>()) && !(value.is_number() && value.get<double>() == 0);
}

std::int64_t download_speed_limit_of(const Json& value) {
  double mb = 0;
  if (value.is_number()) {
    mb = value.get<double>();
  } else if (value.is_string()) {
    // Read the same under every locale: "1.5" is one and a half, never "1".
    const std::string_view text = trim(value.get<std::string>());
    if (!text.empty()) {
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mb);
      if (error != std::errc() || end != text.data() + text.size()) return 0;
    }
  }
  if (!std::isfinite(mb) || mb <= 0 || mb > 1e6) return 0;
  return static_cast<std::int64_t>(std::max(mb, LEAST_SPEED_LIMIT_MB) * 1024 * 1024);
}

}  // namespace qv
