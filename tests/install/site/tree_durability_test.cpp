#include "install/site/tree_durability.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "support/failure_of.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

// A staged tree of files, one of them read-only, as an archive may make it: all of it is put on the
// disk without a failure.
TEST(MakeTreeDurable, TakesATreeWithFilesOfEveryKind) {
  TempDir dir;
  write_file(dir / "staged" / "Quarnvale.exe", "client");
  write_file(dir / "staged" / "Data" / "deep" / "file.txt", "text");
  write_file(dir / "staged" / "Data" / "read-only.txt", "kept");
  fs::permissions(dir / "staged" / "Data" / "read-only.txt", fs::perms::owner_read);
  fs::create_directories(dir / "staged" / "Empty");

  EXPECT_NO_THROW(make_tree_durable(dir / "staged"));
}

TEST(MakeTreeDurable, AFolderThatIsNotThereFailsNamingIt) {
  TempDir dir;
  const std::string message = testing_support::failure_of([&] { make_tree_durable(dir / "missing"); });
  EXPECT_NE(message.find("missing"), std::string::npos) << message;
}

}  // namespace
}  // namespace qv
