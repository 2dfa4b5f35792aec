// What zeth2pas.exe carries besides its code, read back as Windows reads it:
// the version strings that a file's properties show, the manifest, and a
// path longer than the old 260-character limit, which the manifest allows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process_win32.h"

namespace {

using zeth2pas::testing::ReadWhole;
using zeth2pas::testing::RunWinChild;
using zeth2pas::testing::Wide;
using zeth2pas::testing::WinIn;
using zeth2pas::testing::WinResult;
using zeth2pas::testing::WinStreams;

// The licence's first line that starts with `start`, without its line end.
std::string LicenceLine(const std::string& start) {
  // A licence that cannot be opened leaves the stream failed, so the loop body does not run and
  // the caller gets the same empty string as for a line that is not there.
  std::ifstream licence(std::filesystem::path(Wide(LICENCE_FILE)));
  for (std::string line; std::getline(licence, line);) {
    // The search from position 0 makes rfind a prefix test. Line ends may be CRLF, so a trailing
    // CR is cut: for "MIT License\r" the last other character is at index 10, and substr keeps the
    // first 11.
    if (line.rfind(start, 0) == 0) return line.substr(0, line.find_last_not_of('\r') + 1);
  }
  return "";
}

// One string of the version resource's US English, Unicode table; empty if
// it is missing.
std::wstring VersionString(const std::vector<char>& info, const wchar_t* name) {
  // VerQueryValueW hands back a pointer into `info`, not a copy, which is why the result is built
  // as a string of its own here.
  void* value = nullptr;
  UINT size = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  // A size of 0 has to be turned away before the subtraction below, where the unsigned `size - 1`
  // would wrap around to a huge length. For string values the size counts characters, NUL
  // included: "zeth2pas.exe" gives 13, and 12 are kept.
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &size) || size == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(value), size - 1);  // Less its NUL.
}

TEST(WindowsExecutableTest, VersionResourceNamesVersionProductAndLicence) {
  const std::wstring exe = Wide(ZETH2PAS_EXE);
  // The size must be asked for first, since the caller supplies the buffer. It is 0 on failure,
  // and the test stops there because the queries further down need a filled block.
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), nullptr);
  ASSERT_NE(size, 0u) << "no version resource: error " << GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  // The path "\\" selects the root block, the fixed binary header. Like the strings, `fixed`
  // points into `info`, so the vector must stay alive and unresized while it is used.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  const std::string version = ZETH2PAS_VERSION;
  // The four version numbers are packed as 16-bit halves of two DWORDs. For 1.2.3 the MS half is
  // 0x00010002 and the high word of the LS half is 3. The fourth number, in the low word of LS, is
  // left out because ZETH2PAS_VERSION is compared as three parts.
  const std::string fixed_version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                    std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                    std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(fixed_version, version);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  const std::string licence = LicenceLine("MIT");
  const std::string copyright = LicenceLine("Copyright");
  ASSERT_FALSE(copyright.empty()) << "no copyright line in " << LICENCE_FILE;
  const struct {
    const wchar_t* name;
    std::string expected;
  } kStrings[] = {
      {L"FileVersion", version},
      {L"ProductVersion", version},
      {L"ProductName", "zeth2pas"},
      {L"FileDescription", ZETH2PAS_DESCRIPTION},
      {L"LegalCopyright", copyright + ". " + licence + "."},
      {L"OriginalFilename", "zeth2pas.exe"},
  };
  for (const auto& string : kStrings) {
    EXPECT_EQ(VersionString(info, string.name), Wide(string.expected))
        << std::filesystem::path(string.name).string();
  }
}

TEST(WindowsExecutableTest, ManifestAsksForLongPathsWindows10And11AndTheCallersRights) {
  const std::wstring exe = Wide(ZETH2PAS_EXE);
  // Loading as a data file maps the image without running its code or resolving its imports, which
  // is enough for the resource functions.
  HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr) << "error " << GetLastError();
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest (resource 1 of RT_MANIFEST)";
  const auto* data = static_cast<const char*>(LockResource(LoadResource(image, found)));
  // A resource is raw bytes without a closing NUL, so its length must come from SizeofResource.
  // The copy has to be made before FreeLibrary, which unmaps the memory `data` points to.
  const std::string manifest(data, SizeofResource(image, found));
  FreeLibrary(image);
  // These are searched for as plain substrings, not parsed as XML, so spacing, quotes and
  // attribute order in the manifest must match exactly. The execution level is left open after its
  // first attribute, so that others may follow it.
  const char* const kParts[] = {
      "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
      "</longPathAware>",
      // The one identifier of Windows 10 and Windows 11.
      "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
      "<requestedExecutionLevel level=\"asInvoker\"",
      "version=\"" ZETH2PAS_VERSION ".0\"",
  };
  for (const char* part : kParts) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part << " missing from\n" << manifest;
  }
}

TEST(WindowsExecutableTest, OutlineBeyond260CharactersOpensByName) {
  // Folders of 50 characters each, made through the \\?\ form so that this
  // test itself needs no manifest; the converter gets the plain name.
  std::wstring path = std::filesystem::temp_directory_path().wstring();
  if (path.back() == L'\\') path.pop_back();
  path += L"\\zeth2pas long path";
  std::vector<std::wstring> folders;
  // CreateDirectoryW makes one level at a time, hence a call per folder. Its result is not looked
  // at, as the folder may already exist; a path that is really unusable shows up when the copy is
  // asserted. Each round adds 51 characters: a base of 60 grows through 111, 162, 213 and 264 to
  // 315, which ends the loop with six folders.
  for (;;) {
    CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr);
    folders.push_back(path);
    if (path.size() >= 300) break;
    path += L"\\" + std::wstring(49, L'd') + std::to_wstring(folders.size() % 10);
  }
  const std::wstring outline = path + L"\\worked_example.zeth";
  ASSERT_GT(outline.size(), 260u);
  // FALSE allows an existing copy to be overwritten, so a leftover from an interrupted run does no
  // harm.
  ASSERT_TRUE(CopyFileW(Wide(EXAMPLE_OUTLINE).c_str(), (L"\\\\?\\" + outline).c_str(), FALSE))
      << "error " << GetLastError();

  WinStreams streams;
  // Without a standard input handle, the expected output can come from nowhere but the long name.
  streams.in = WinIn::kMissing;
  const WinResult result = RunWinChild({Wide(ZETH2PAS_EXE), outline}, streams);
  EXPECT_EQ(result.err, "");
  const std::filesystem::path expected =
      std::filesystem::path(Wide(FIXTURES_DIR)) / "worked_example.expected";
  EXPECT_TRUE(result.out == ReadWhole(expected)) << result.out;
  EXPECT_EQ(result.status, 0u);

  // RemoveDirectoryW takes empty folders alone, so the file goes first and then the folders from
  // the deepest up. The checks on the run are EXPECTs, so a mismatch there still reaches this
  // clean-up.
  DeleteFileW((L"\\\\?\\" + outline).c_str());
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    RemoveDirectoryW((L"\\\\?\\" + *folder).c_str());
  }
}

}  // namespace
