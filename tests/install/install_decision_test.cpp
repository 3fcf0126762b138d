/*
 * Checks when an install counts as current and which manifest sizes are accepted. The first test
 * takes one state that passes, spoils it one field at a time and expects a refusal for each
 * change, then covers a manifest without a checksum. The second feeds single JSON values to the
 * size reader.
 */
#include "install/install_decision.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qv {
namespace {

// Returns a fresh value on each call, so a row's change cannot leak into the next row.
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
  // The row without a local version sets both versions alike, so it shows that equality alone is
  // not enough.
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

TEST(StatedSize, WholeNumbersOnly) {
  const std::vector<std::pair<Json, std::int64_t>> cases = {
      {Json(1048576), 1048576}, {Json("2048"), 2048}, {Json(nullptr), 0}, {Json(1.5), 0},
      {Json("12MB"), 0},        {Json(-5), 0},        {Json(true), 0},    {Json(1048576.0), 1048576},
      {Json(0.0), 0},           {Json(-1.0), 0},      {Json(1e300), 0}};
  // A whole number written as 1048576.0 counts, while 1.5, negatives and 1e300, far beyond 64
  // bits, give 0.
  for (const auto& [value, size] : cases) EXPECT_EQ(stated_size(Json{{"size_bytes", value}}), size) << value.dump();
  EXPECT_EQ(stated_size(Json::object()), 0);
}

}  // namespace
}  // namespace qv
