#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace qv::testing_support {

// An exFAT file system of its own mounted at `folder`, as a player's USB drive or second disk
// often holds a game: no hard links, no symbolic links, no executable bit of a file's own. Mounted
// where the test may (as root on Linux with loop devices, FUSE and the exFAT tools); `mounted()`
// tells. The image lies beside `folder`, never in it.
class ExfatDisk {
 public:
  ExfatDisk(const std::filesystem::path& folder, std::int64_t bytes)
      : folder_(folder), image_(folder.string() + ".exfat.img") {
    std::filesystem::create_directories(folder);
#ifdef _WIN32
    (void)bytes;  // a Linux file system, mounted with Linux's tools
#else
    std::ofstream(image_, std::ios::binary | std::ios::trunc).close();
    std::filesystem::resize_file(image_, static_cast<std::uintmax_t>(bytes));
    if (!run("mkfs.exfat '" + image_.string() + "'")) return;
    // FUSE's exFAT wants a block device: the image goes on a loop device first.
    if (FILE* losetup = ::popen(("losetup --find --show '" + image_.string() + "' 2>/dev/null").c_str(), "r")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, losetup) != nullptr) device_ = std::string(line, std::strcspn(line, "\n"));
      ::pclose(losetup);
    }
    mounted_ = !device_.empty() && run("mount.exfat-fuse " + device_ + " '" + folder.string() + "'");
#endif
  }
  ~ExfatDisk() {
    if (mounted_) run("umount '" + folder_.string() + "'");
    if (!device_.empty()) run("losetup -d " + device_);
    std::error_code ignored;
    std::filesystem::remove(image_, ignored);
  }
  ExfatDisk(const ExfatDisk&) = delete;
  ExfatDisk& operator=(const ExfatDisk&) = delete;

  bool mounted() const { return mounted_; }

 private:
  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  std::filesystem::path folder_;
  std::filesystem::path image_;
  std::string device_;
  bool mounted_ = false;
};

}  // namespace qv::testing_support
