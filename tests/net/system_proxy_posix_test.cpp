#include "net/proxy.h"

#include <gtest/gtest.h>

#include "net/http_json.h"
#include "net/through_a_proxy.h"
#include "support/scoped_variable.h"

namespace qv {
namespace {

using testing_support::ScopedVariable;

// The environment is the system's proxy here; Windows keeps its own in the user's settings.
TEST_F(ThroughAProxy, TheSystemsProxyIsTheDefault) {
  const ScopedVariable http_proxy("http_proxy", proxy.url("").c_str());
  const ScopedVariable no_proxy("no_proxy", "");
  EXPECT_EQ(http_json("GET", host.url("/health")), Json::parse(R"({"status":"ok"})"));
  EXPECT_EQ(proxy.requests().size(), 1u);
}

}  // namespace
}  // namespace qv
