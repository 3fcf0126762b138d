#include "install/update_plan.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

InstallState current_install() {
  return {.force = false,
          .local_version = "1.2",
          .remote_version = "1.2",
          .found_client = "/app/Game/Quarnvale.exe",
          .found_client_exists = true,
          .record_sha256 = "abc",
          .manifest_sha256 = "abc"};
}

TEST(UpToDate, NeedsSameVersionPresentClientAndSameChecksum) {
  EXPECT_TRUE(is_up_to_date(current_install()));

  // Each row breaks one condition of an otherwise current install.
  const std::vector<std::pair<const char*, void (*)(InstallState&)>> stale = {
      {"forced", [](InstallState& s) { s.force = true; }},
      {"no local version", [](InstallState& s) { s.local_version = s.remote_version = ""; }},
      {"other version", [](InstallState& s) { s.remote_version = "1.3"; }},
      {"no client found", [](InstallState& s) { s.found_client = ""; }},
      {"client missing on disk", [](InstallState& s) { s.found_client_exists = false; }},
      {"checksum differs in case only", [](InstallState& s) { s.manifest_sha256 = "ABC"; }},
      {"record has no checksum", [](InstallState& s) { s.record_sha256 = nullptr; }},
  };
  for (const auto& [why, change] : stale) {
    InstallState state = current_install();
    change(state);
    EXPECT_FALSE(is_up_to_date(state)) << why;
  }

  InstallState unsigned_build = current_install();
  unsigned_build.manifest_sha256 = nullptr;
  unsigned_build.record_sha256 = "whatever";
  EXPECT_TRUE(is_up_to_date(unsigned_build)) << "a manifest without checksum compares versions only";
}

TEST(ArchiveNames, UrlKeepsFoldersLocalCopyTakesTheLastComponent) {
  EXPECT_EQ(archive_url("http://h:8790///", "builds/v1/game.zip"), "http://h:8790/builds/v1/game.zip");
  const std::vector<std::pair<const char*, const char*>> names = {
      {"builds/v1/game.zip", "game.zip"}, {"a\\b.zip", "b.zip"}, {"game.zip", "game.zip"},
      {"builds/", "build.zip"},           {"..", "build.zip"},   {"x/.", "build.zip"}};
  for (const auto& [filename, local] : names) EXPECT_EQ(local_archive_name(filename), local) << filename;
}

TEST(StatedSize, WholeNumbersOnly) {
  const std::vector<std::pair<Json, std::int64_t>> cases = {
      {Json(1048576), 1048576}, {Json("2048"), 2048}, {Json(nullptr), 0}, {Json(1.5), 0},
      {Json("12MB"), 0},        {Json(-5), 0},        {Json(true), 0}};
  for (const auto& [value, size] : cases) EXPECT_EQ(stated_size(Json{{"size_bytes", value}}), size) << value.dump();
  EXPECT_EQ(stated_size(Json::object()), 0);
}

TEST(DownloadTexts, ShowMegabytesWithOneDecimal) {
  EXPECT_EQ(download_start_text("0.3.3", 1048576), "Downloading… 0.3.3 (1.0 MB)");
  EXPECT_EQ(download_start_text("0.3.3", 0), "Downloading… 0.3.3");

  const DownloadProgress half = download_progress(524288, 1048576, 0);
  EXPECT_EQ(half.text, "Downloading… 0.5 / 1.0 MB");
  EXPECT_DOUBLE_EQ(half.fraction, 0.48);

  // No announced length and no stated size: the total counts as one byte.
  const DownloadProgress unknown = download_progress(262144, 0, 0);
  EXPECT_EQ(unknown.text, "Downloading… 0.2 / 0.0 MB");
  EXPECT_DOUBLE_EQ(unknown.fraction, 0.88);

  // The stated size stands in for a missing length; the bar never passes 0.88.
  EXPECT_DOUBLE_EQ(download_progress(2097152, 0, 1048576).fraction, 0.88);
  EXPECT_DOUBLE_EQ(download_progress(262144, 0, 1048576).fraction, 0.28);
}

}  // namespace
}  // namespace qv
