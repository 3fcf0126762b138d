#include "app/progress_text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace qv {
namespace {

// Qt sets the process locale from the environment; a German or French player must still read "1.0".
// The status of a download that has reached `reached` of `total` bytes, receiving.
DownloadStatus receiving(std::int64_t reached, std::int64_t total) { return {.reached = reached, .total = total}; }

TEST(DownloadTexts, MegabytesIgnoreTheLocale) {
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const char* comma_locale = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "German_Germany.1252"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      comma_locale = name;
      break;
    }
  }
  if (comma_locale == nullptr) GTEST_SKIP() << "no German or French locale on this machine";
  const std::string start = download_start_text("0.3.3", 1572864);
  const std::string progress = download_progress(receiving(524288, 1048576), 0).text;
  std::setlocale(LC_NUMERIC, before.c_str());
  EXPECT_EQ(start, "Downloading… 0.3.3 (1.5 MB)") << comma_locale;
  EXPECT_EQ(progress, "Downloading… 0.5 / 1.0 MB") << comma_locale;
}

TEST(DownloadTexts, ShowMegabytesWithOneDecimal) {
  EXPECT_EQ(download_start_text("0.3.3", 1048576), "Downloading… 0.3.3 (1.0 MB)");
  EXPECT_EQ(download_start_text("0.3.3", 0), "Downloading… 0.3.3");

  const DownloadProgress half = download_progress(receiving(524288, 1048576), 0);
  EXPECT_EQ(half.text, "Downloading… 0.5 / 1.0 MB");
  EXPECT_DOUBLE_EQ(half.fraction, 0.48);

  // No announced length and no stated size: the total counts as one byte.
  const DownloadProgress unknown = download_progress(receiving(262144, 0), 0);
  EXPECT_EQ(unknown.text, "Downloading… 0.2 / 0.0 MB");
  EXPECT_DOUBLE_EQ(unknown.fraction, 0.88);

  // The stated size stands in for a missing length; the bar never passes 0.88.
  EXPECT_DOUBLE_EQ(download_progress(receiving(2097152, 0), 1048576).fraction, 0.88);
  EXPECT_DOUBLE_EQ(download_progress(receiving(262144, 0), 1048576).fraction, 0.28);
}

TEST(DownloadTexts, SayWhereADownloadResumesAndWhenAQuietLineIsReplaced) {
  using Phase = DownloadStatus::Phase;
  using ms = std::chrono::milliseconds;
  struct Case {
    DownloadStatus status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{.phase = Phase::resuming, .reached = 125829120, .total = 314572800, .resume_at = 125829120},
       "Resuming at 120.0 MB"},
      // A host that started again from the first byte: the resume point is behind the furthest one.
      {{.phase = Phase::resuming, .reached = 125829120, .total = 314572800, .resume_at = 1048576},
       "Resuming at 1.0 MB"},
      {{.phase = Phase::quiet, .reached = 1048576, .total = 2097152, .quiet = ms(10900), .next_try = ms(19100)},
       "No data for 10 s — reconnecting in 20 s…"},
      {{.phase = Phase::reconnecting, .reached = 1048576, .total = 2097152, .quiet = ms(30000), .next_try = ms(1000)},
       "No data for 30 s — reconnecting…"},
      {{.phase = Phase::reconnecting, .reached = 1048576, .total = 2097152, .next_try = ms(2000)},
       "Connection lost — reconnecting…"},
      {{.phase = Phase::slow, .reached = 1048576, .total = 2097152}, "The host is sending very slowly…"},
      {{.phase = Phase::reconnecting, .reached = 1048576, .total = 2097152, .next_try = ms(2000), .slow = true},
       "The host is sending very slowly — reconnecting…"},
  };
  for (const Case& c : cases) {
    const DownloadProgress progress = download_progress(c.status, 0);
    EXPECT_EQ(progress.text, c.text);
    // The bar stays at the furthest point whatever the line does.
    EXPECT_DOUBLE_EQ(progress.fraction, 0.08 + 0.8 * double(c.status.reached) / double(c.status.total)) << c.text;
  }
}

TEST(DownloadTexts, AnUpdateFromTheIndexCountsWhatItFetchesOutOfTheWholeBuild) {
  struct Case {
    std::int64_t received, to_fetch, stated;
    std::string text;
    double fraction;
  };
  const std::vector<Case> cases = {
      {13002342, 32505856, 999607501, "Downloading changes… 12.4 / 31.0 MB (of 953.3 MB)", 0.08 + 0.8 * 0.4},
      {0, 32505856, 0, "Downloading changes… 0.0 / 31.0 MB", 0.08},
      // Only the index changed hands: nothing to fetch counts as all of it, and no size is shown.
      {0, 0, 1048576, "Nothing to download: every file needed is at hand.", 0.88},
  };
  for (const auto& c : cases) {
    const DownloadProgress progress = change_progress(c.received, c.to_fetch, c.stated);
    EXPECT_EQ(progress.text, c.text);
    EXPECT_NEAR(progress.fraction, c.fraction, 1e-6) << c.text;
  }
}

TEST(DownloadTexts, TheShareOfAFetchIsWhatFollowsItsOwnLine) {
  struct Case {
    DownloadProgress progress;
    double share;
  };
  const std::vector<Case> cases = {
      {download_progress(receiving(524288, 1048576), 0), 0.5},
      // The stated size stands in for a missing length; never past the whole.
      {download_progress(receiving(262144, 0), 1048576), 0.25},
      {download_progress(receiving(2097152, 0), 1048576), 1.0},
      // No size known at all: nothing to count against, whatever the bar shows.
      {download_progress(receiving(262144, 0), 0), 0.0},
      {change_progress(13002342, 32505856, 999607501), 0.4},
      // Nothing to fetch counts as all of it.
      {change_progress(0, 0, 1048576), 1.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.progress.share, c.share, 1e-6) << c.progress.text;
}

}  // namespace
}  // namespace qv
