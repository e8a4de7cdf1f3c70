// ZEPT.exe's resources read back as Windows reads them: the version block
// against the project's version, the manifest, the icon's sizes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

const char* gExe = nullptr;

TEST(Resources, VersionBlockIsTheProjectVersion) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(gExe, &handle);
  ASSERT_NE(size, 0u) << "no version resource, error " << GetLastError();
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(gExe, 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
  ASSERT_GE(len, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, ZEPT_PROJECT_VERSION);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  for (const char* key : {"FileVersion", "ProductVersion", "ProductName", "OriginalFilename"}) {
    char* text = nullptr;
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + key;
    ASSERT_TRUE(VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &len))
        << key;
    const std::string value(text);
    if (std::strcmp(key, "ProductName") == 0) {
      EXPECT_EQ(value, "ZEPT");
    } else if (std::strcmp(key, "OriginalFilename") == 0) {
      EXPECT_EQ(value, "ZEPT.exe");
    } else {
      EXPECT_EQ(value, ZEPT_PROJECT_VERSION) << key;
    }
  }
}

class ExeResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExA(gExe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << "error " << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  std::string Resource(LPCSTR type, LPCSTR name) {
    HRSRC r = FindResourceA(module_, name, type);
    if (!r) return {};
    HGLOBAL g = LoadResource(module_, r);
    const char* p = static_cast<const char*>(LockResource(g));
    return p ? std::string(p, SizeofResource(module_, r)) : std::string();
  }
  HMODULE module_ = nullptr;
};

TEST_F(ExeResources, ManifestAsksForWhatTheProgramNeeds) {
  const std::string m = Resource(MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1));  // RT_MANIFEST
  ASSERT_FALSE(m.empty()) << "no manifest";
  for (const char* want : {
           "level=\"asInvoker\"", "uiAccess=\"false\"", "true/pm", "PerMonitorV2",
           "Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",   // Windows 7
           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",   // 8
           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",   // 8.1
           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})  // 10 and 11
    EXPECT_NE(m.find(want), std::string::npos) << want;
  EXPECT_NE(m.find(std::string("version=\"") + ZEPT_PROJECT_VERSION + ".0\""), std::string::npos);
}

TEST_F(ExeResources, IconHoldsThreeSizes) {
  // RT_GROUP_ICON: a 6-byte header, then 14-byte entries (width first).
  const std::string g = Resource(MAKEINTRESOURCEA(14), MAKEINTRESOURCEA(1));
  ASSERT_GE(g.size(), 6u) << "no icon group";
  const int count = static_cast<unsigned char>(g[4]) | static_cast<unsigned char>(g[5]) << 8;
  ASSERT_EQ(g.size(), 6u + 14u * count);
  std::set<int> sizes;
  for (int i = 0; i < count; ++i) {
    const int w = static_cast<unsigned char>(g[6 + 14 * i]);
    sizes.insert(w);
    EXPECT_EQ(static_cast<unsigned char>(g[6 + 14 * i + 6]), 32) << "bits of " << w << " px";
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48}));
  HICON icon = static_cast<HICON>(
      LoadImageA(module_, MAKEINTRESOURCEA(1), IMAGE_ICON, 48, 48, LR_DEFAULTCOLOR));
  ASSERT_NE(icon, nullptr);
  DestroyIcon(icon);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: app_resources_tests <path of ZEPT.exe>\n");
    return 2;
  }
  gExe = argv[1];
  return RUN_ALL_TESTS();
}
