#pragma once

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv::testing_support {

// A small file system of its own, where the test may mount one (as root on Linux; never on Windows).
class SmallDisk {
 public:
  // `inodes` bounds the files and folders it holds as well, when not 0: a disk can be full of them.
  SmallDisk(const std::filesystem::path& folder, std::int64_t bytes, std::int64_t inodes = 0) : folder_(folder) {
    std::filesystem::create_directories(folder);
#ifndef _WIN32
    const std::string options =
        "size=" + std::to_string(bytes) + (inodes > 0 ? ",nr_inodes=" + std::to_string(inodes) : std::string());
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
#else
    (void)bytes;
    (void)inodes;
#endif
  }
  ~SmallDisk() {
#ifndef _WIN32
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
#endif
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace qv::testing_support
