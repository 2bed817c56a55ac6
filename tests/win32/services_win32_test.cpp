// The page services' Windows pieces, run under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <shlobj.h>

#include "external_checks.hpp"
#include "roaming_folder.hpp"

namespace {

TEST(RoamingFolder, IsTheKnownFolderOfTheUser) {
  auto folder = veltora::roaming_app_data_folder();
  ASSERT_TRUE(folder.has_value());
  // The same folder as the shell's older lookup gives.
  wchar_t legacy[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, legacy), S_OK);
  char narrow[MAX_PATH * 4] = {};
  WideCharToMultiByte(CP_UTF8, 0, legacy, -1, narrow, sizeof narrow, nullptr, nullptr);
  EXPECT_EQ(*folder, narrow);
  EXPECT_NE(folder->find("\\"), std::string::npos);
  EXPECT_EQ(veltora::kPathSeparator, '\\');
}

}  // namespace

namespace {

// Opening itself is not run here: under Wine, ShellExecuteExW with no mask
// flags shows its error dialog, and a folder or document starts programs
// that do not end, either of which blocks a headless run.
TEST(OpenExternalWin32, RefusesProgramsBeforeTheShellSeesThem) {
  for (const char* target : {"tool.exe", "run.bat", "RUN.BAT", "setup.msi", "x.lnk"}) {
    SCOPED_TRACE(target);
    auto checked = veltora::check_external(target);
    ASSERT_TRUE(checked.ok()) << checked.error().message;
    auto opened = veltora::open_external_target(*checked);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message, veltora::kRefusedFileType);
  }
}

TEST(IsLauncher, KnowsTheProgramTypes) {
  for (const char* name : {"a.exe", "B.CMD", "c.ps1", "d.lnk", "e.msi", "f.hta", "g.reg", "h.js"})
    EXPECT_TRUE(veltora::is_launcher(name)) << name;
  for (const char* name : {"a.txt", "b.pdf", "exe", "c.json"})
    EXPECT_FALSE(veltora::is_launcher(name)) << name;
}

}  // namespace
