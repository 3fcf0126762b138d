#include "core/config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "core/atomic_file.h"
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
  // A folder, a device or a pipe in the file's place is set aside like any damaged file, and never
  // read: a device could send bytes for ever and a pipe block the start.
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
    // A --config path may name a folder that does not exist yet.
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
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
  remove_stale_temporaries(path);
  ObjectRead current = read_object_file(path);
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
  const auto aside = aside_name(path);
  std::error_code error;
  std::filesystem::rename(path, aside, error);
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
                 "file was kept beside it as " +
                 path_to_utf8(aside.filename()) + ".",
             path_to_utf8(path) + ": " + current.problem + "; kept as " + path_to_utf8(aside));
  return create_config(path, example, notices);
}

std::filesystem::path aside_name(const std::filesystem::path& path) {
  std::error_code error;
  auto candidate = std::filesystem::path(path) += ".broken";
  for (int n = 1; std::filesystem::exists(candidate, error); ++n) {
    candidate = std::filesystem::path(path) += ".broken." + std::to_string(n);
  }
  return candidate;
}

std::ostream& operator<<(std::ostream& out, const ConfigNotice& notice) {
  out << notice.message;
  if (!notice.detail.empty()) out << '\n' << notice.detail;
  return out;
}

void save_config(const std::filesystem::path& path, const Json& data) {
  write_file_atomically(path, with_platform_newlines(dump_file_form(data)));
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
