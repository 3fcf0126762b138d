#include "cli/fit_to_width.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// A progress line on a narrow terminal: the text is cut, the figures stay whole, and the line
// always leaves the last column free.
TEST(FitToWidth, CutsTheTextAndKeepsTheFigures) {
  const std::string line = "Downloading… 5.0 / 20.0 MB  25%  2.5 MB/s  6 s left";  // 51 characters
  struct Case {
    std::size_t columns;
    std::string fitted;
  };
  const std::vector<Case> cases = {
      {0, line},   // width unknown
      {80, line},  // fits
      {52, line},  // fits, the last column free
      {51, "Downloading… 5.0 / 20.0…  25%  2.5 MB/s  6 s left"},
      {40, "Downloading…  25%  2.5 MB/s  6 s left"},  // one ellipsis, not two
      {30, "Dow…  25%  2.5 MB/s  6 s left"},
      {26, "25%  2.5 MB/s  6 s left"},  // no room for any text: the figures alone
      {20, "25%  2.5 MB/s"},            // not even for all figures: the last ones go whole
      {1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_to_width(line, c.columns), c.fitted) << c.columns;
  }
}

// A cut never ends inside a number, where "113.0 / 2…" would read as a figure of its own.
TEST(FitToWidth, NeverSplitsANumber) {
  const std::string line = "Downloading… 2.0.0 (113.0 / 250.0 MB)  45%";
  EXPECT_EQ(fit_to_width(line, 36), "Downloading… 2.0.0 (113.0 /…  45%");
  EXPECT_EQ(fit_to_width(line, 23), "Downloading…  45%");
  EXPECT_EQ(fit_to_width("Downloading…  45%  113.0 MB/s  12 min left", 20), "45%  113.0 MB/s");
}

TEST(FitToWidth, ALineWithoutFiguresIsCutAtTheEnd) {
  EXPECT_EQ(fit_to_width("No data for 30 s — reconnecting…", 20), "No data for 30 s —…");
  EXPECT_EQ(fit_to_width("Resuming at 120.0 MB", 21), "Resuming at 120.0 MB");
}

}  // namespace
}  // namespace qv
