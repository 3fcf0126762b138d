// Settings files that are no regular file: a device, a pipe, a socket. Each is made in the test's
// own folder; the machine's own devices are never touched.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "core/config.h"
#include "core/errors.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing_support::TempDir;

bool make_socket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) return ::close(fd), false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

// Loading and saving leave `config` as it was, and the player reads that it is `words`.
void expect_refused(const TempDir& dir, const std::filesystem::path& config, const std::string& words) {
  struct stat before {};
  ASSERT_EQ(::lstat(config.c_str(), &before), 0);
  std::vector<ConfigNotice> notices;
  EXPECT_EQ(load_config(config, &notices, dir / "config.example.json"), default_config());
  ASSERT_EQ(notices.size(), 1u);
  const std::string sentence =
      "The settings cannot be saved to " + config.string() + ": it is " + words + ", not a regular file.";
  EXPECT_EQ(notices[0].message, sentence + " The launcher runs with default settings.");
  try {
    save_config(config, default_config());
    ADD_FAILURE() << "saved into " << words;
  } catch (const Failure& failure) {
    EXPECT_EQ(std::string(failure.what()), sentence);
  }
  struct stat after {};
  ASSERT_EQ(::lstat(config.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  // Nothing was set aside or left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SettingsPlace, ADeviceIsNeverRenamedReplacedOrWritten) {
  TempDir dir;
  const auto config = dir / "config.json";
  // The device numbers of /dev/null, made in the test's own folder: only root may.
  if (::mknod(config.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root";
  expect_refused(dir, config, "a device");
}

TEST(SettingsPlace, APipeOrASocketIsNeverRenamedReplacedOrWritten) {
  {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "config.json").c_str(), 0666), 0);
    expect_refused(dir, dir / "config.json", "a pipe");
  }
  TempDir dir;
  ASSERT_TRUE(make_socket(dir / "config.json"));
  expect_refused(dir, dir / "config.json", "a socket");
}

}  // namespace
}  // namespace qv
