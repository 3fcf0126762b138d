#pragma once

#include <string>
#include <string_view>

#include "app/reporter.h"

namespace qv::testing_support {

// A reporter for a flow whose reports a test does not look at.
class QuietReporter : public Reporter {
 public:
  void status(const std::string&) override {}
  void progress(double) override {}
  void dialog(DialogKind, const std::string&) override {}
  void write_value(std::string_view, const std::string&) override {}
  void refresh(Refresh) override {}
};

}  // namespace qv::testing_support
