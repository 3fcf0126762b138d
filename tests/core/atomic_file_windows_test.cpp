// The replace step on Windows: whole files, and the owner-only access list of a session file.
#include <windows.h>
// After windows.h, which they build on.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/atomic_file.h"
#include "core/path_text.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing_support::read_file;
using testing_support::TempDir;

// Wine keeps no access list of its own on a file: it maps the list onto the file's POSIX mode bits
// and gives back one made from them, which always lets in the system and keeps no protection flag.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The access list of the file at `path` as the system gives it back, and its protection flag.
struct ReadBack {
  std::vector<std::pair<std::string, ACCESS_MASK>> allowed;  // each entry's SID as text and the access it allows
  bool protected_list = false;
};

std::string sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "?";
  const std::string narrow = path_to_utf8(std::filesystem::path(text));
  LocalFree(text);
  return narrow;
}

ReadBack read_back(const std::filesystem::path& path) {
  ReadBack back;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    ADD_FAILURE() << "no access list for " << path_to_utf8(path);
    return back;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  back.protected_list = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) continue;
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    back.allowed.emplace_back(sid_text(const_cast<DWORD*>(&allowed->SidStart)), allowed->Mask);
  }
  LocalFree(descriptor);
  return back;
}

std::string current_user() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  BYTE buffer[256];
  DWORD size = 0;
  const bool got = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size);
  CloseHandle(token);
  return got ? sid_text(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) : "";
}

TEST(WindowsAtomicFile, ReplacesAnExistingFileWhole) {
  TempDir dir;
  const auto path = dir / path_from_utf8("J\xC3\xBCrgen.json");
  write_file_atomically(path, "old and longer");
  write_file_atomically(path, "new");
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The session file holds the access token: nobody but its owner may read it, not even where the
// folder lets every local user in (a portable install under C:\Games). Checked on the list the
// system gives back, under Wine too, where an ordinary file lets in everyone ("WD").
TEST(WindowsAtomicFile, OwnerOnlyFileLetsInItsOwnerAlone) {
  constexpr const char* SYSTEM = "S-1-5-18";
  TempDir dir;
  const std::string user = current_user();
  ASSERT_FALSE(user.empty());

  write_file_atomically(dir / "ordinary.json", "{}");
  const ReadBack ordinary = read_back(dir / "ordinary.json");
  // What the check below would catch: a file written without the list lets in others too.
  EXPECT_TRUE(std::ranges::any_of(ordinary.allowed,
                                  [&](const auto& entry) { return entry.first != user && entry.first != SYSTEM; }));

  write_file_atomically(dir / "kx_session.json", "{}", FileAccess::owner_only);
  const ReadBack session = read_back(dir / "kx_session.json");
  ASSERT_FALSE(session.allowed.empty());
  for (const auto& [sid, mask] : session.allowed) {
    EXPECT_TRUE(sid == user || (under_wine() && sid == SYSTEM)) << sid << " is let in";
  }
  EXPECT_TRUE(std::ranges::any_of(session.allowed, [&](const auto& entry) {
    return entry.first == user && (entry.second & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
  }));
  if (!under_wine()) {
    // Nothing inherited from the folder: one entry, for the current user.
    EXPECT_TRUE(session.protected_list);
    EXPECT_EQ(session.allowed.size(), 1u);
  }
  EXPECT_EQ(read_file(dir / "kx_session.json"), "{}");
}

}  // namespace
}  // namespace qv
