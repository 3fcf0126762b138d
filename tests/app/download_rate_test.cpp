#include "app/download_rate.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using qv::DownloadReport;

// Sets LC_NUMERIC to a locale whose decimal mark is a comma for as long as it lives. The set-up
// script (scripts/install-deps.sh) generates de_DE.UTF-8, so a machine without one fails here
// rather than passing without looking.
class CommaLocale {
 public:
  CommaLocale() : before_(std::setlocale(LC_NUMERIC, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "German_Germany.1252"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr) {
        name_ = name;
        return;
      }
    }
  }
  ~CommaLocale() { std::setlocale(LC_NUMERIC, before_.c_str()); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string before_;
  std::string name_;
};

// The window shows the speed beside megabytes written with a point ("12.4 MB"): the speed, the
// time left read the same whatever the player's locale says.
TEST(DownloadRate, NumbersIgnoreTheLocale) {
  const CommaLocale comma;
  ASSERT_FALSE(comma.name().empty()) << "no German or French locale: run scripts/install-deps.sh";
  const DownloadReport report{"Downloading…", 0.25, 5 << 20, 20 << 20, 5 << 20, true};
  struct Case {
    std::int64_t bytes;
    double seconds;
    std::string text;
  };
  for (const Case& c : {Case{5 << 20, 2.0, "2.5 MB/s  6 s left"}, Case{1 << 19, 1.0, "0.5 MB/s  30 s left"},
                        Case{1 << 20, 100.0, "0.0 MB/s  25 min left"}}) {
    EXPECT_EQ(qv::rate_text(report, c.bytes, c.seconds), c.text) << comma.name();
  }
}

}  // namespace
