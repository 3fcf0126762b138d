// The replace step on Windows: whole files, and the owner-only access list of a session file.
#include <windows.h>
// After windows.h, which they build on.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/path_text.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing_support::read_file;
using testing_support::TempDir;

// Wine maps an access list onto POSIX mode bits and gives back a default one, so there the list
// cannot be read back.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(WindowsAtomicFile, ReplacesAnExistingFileWhole) {
  TempDir dir;
  const auto path = dir / path_from_utf8("J\xC3\xBCrgen.json");
  write_file_atomically(path, "old and longer");
  write_file_atomically(path, "new");
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WindowsAtomicFile, OwnerOnlyFileLetsInItsOwnerAlone) {
  TempDir dir;
  const auto path = dir / "kx_session.json";
  write_file_atomically(path, "{}", FileAccess::owner_only);

  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                  nullptr, &descriptor),
            ERROR_SUCCESS);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  if (!(control & SE_DACL_PROTECTED) && under_wine()) {
    LocalFree(descriptor);
    GTEST_SKIP() << "Wine keeps no access lists on files";
  }
  // Nothing inherited from the folder: one entry, for the current user.
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  ASSERT_NE(acl, nullptr);
  ASSERT_EQ(acl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(acl, 0, &ace));
  const PSID granted = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE buffer[256];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size));
  CloseHandle(token);
  EXPECT_TRUE(EqualSid(granted, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid));
  LocalFree(descriptor);
}

}  // namespace
}  // namespace qv
