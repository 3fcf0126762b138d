#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "install/digest.h"
#include "install/index/file_index.h"
#include "install/index/index_writer.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qv::testing_support {

// The client published in test builds: it notes its arguments and the session file it finds beside
// it, then stays up like a game would. On Windows it is a program that does the same
// (test_client_windows.cpp), built beside the test programs.
#ifdef _WIN32
inline const std::string CLIENT_PROGRAM = read_file(QV_TEST_CLIENT);
#else
inline const std::string CLIENT_PROGRAM = R"(#!/bin/sh
here=$(dirname "$0")
cat "$here/kx_session.json" > "$here/session_seen.txt"
printf '%s\n' "$@" > "$here/argv.tmp"
mv "$here/argv.tmp" "$here/argv.txt"
exec sleep 60
)";
#endif

inline ZipEntry file_entry(const std::string& name, const std::string& data, int mode = 0644) {
  return {name, data, ZipEntry::Kind::file, mode};
}

// A build with the client in a lone top-level folder and a data file holding `marker`.
inline std::vector<ZipEntry> game_build(const std::string& marker) {
  return {
      {"Quarnvale/", "", ZipEntry::Kind::folder, 0755},
      file_entry("Quarnvale/Quarnvale.exe", CLIENT_PROGRAM, 0755),
      file_entry("Quarnvale/data/build.txt", marker),
  };
}

// Serves `manifest` as the host's manifest.json.
inline void serve_manifest(FakeHost& host, const Json& manifest) {
  host.answer_json(FakeHost::Service::patches, "/manifest.json", manifest.dump());
}

// Publishes a build made of `entries` as `version` on the host's patch service (the archive made in
// `scratch`); returns the manifest served.
inline Json publish_build(FakeHost& host, const std::filesystem::path& scratch, const std::string& version,
                          const std::vector<ZipEntry>& entries, bool stub = false) {
  const auto zip = scratch / ("build-" + version + ".zip");
  write_zip(zip, entries);
  const std::string bytes = read_file(zip);
  Json manifest = {
      {"product", "Quarnvale"},
      {"version", version},
      {"filename", "builds/quarnvale-" + version + ".zip"},
      {"sha256", sha256_file(zip)},
      {"size_bytes", bytes.size()},
      {"exe_relative", "Quarnvale.exe"},
      {"stub", stub},
  };
  std::filesystem::remove(zip);
  serve_manifest(host, manifest);
  host.answer(FakeHost::Service::patches, "/" + manifest["filename"].get<std::string>(),
              FakeHost::Answer{.body = bytes, .content_type = "application/zip"});
  return manifest;
}

// The same, with the build's file index published beside the archive and named in the manifest.
inline Json publish_indexed_build(FakeHost& host, const std::filesystem::path& scratch, const std::string& version,
                                  const std::vector<ZipEntry>& entries) {
  const auto zip = scratch / ("indexed-" + version + ".zip");
  write_zip(zip, entries);
  const std::string index = index_to_json(index_archive(zip)).dump(2);
  Sha256 index_digest;
  index_digest.update(index);
  Json manifest = publish_build(host, scratch, version, entries);
  std::filesystem::remove(zip);
  manifest["index_filename"] = "builds/quarnvale-" + version + ".index.json";
  manifest["index_sha256"] = index_digest.hex_digest();
  serve_manifest(host, manifest);
  host.answer(FakeHost::Service::patches, "/" + manifest["index_filename"].get<std::string>(),
              FakeHost::Answer{.body = index});
  return manifest;
}

// The configuration file that names `host`.
inline std::string config_for(const FakeHost& host) {
  using Service = FakeHost::Service;
  const Json config = {
      {"auth_url", host.url(Service::auth)},
      {"game_host", host.address},
      {"game_health_url", host.url(Service::health, "/health")},
      {"patches_url", host.url(Service::patches)},
  };
  return config.dump(2);
}

// Every file under `root` with its content: what "untouched" is measured by.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), root).generic_string()] = read_file(entry.path());
    }
  }
  return files;
}

// The launcher's download and staging folders ("qvl-…") left in `temp`.
inline std::vector<std::string> launcher_leftovers(const std::filesystem::path& temp) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(temp)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("qvl-")) found.push_back(name);
  }
  return found;
}

}  // namespace qv::testing_support
