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
  for (const char* target : {"tool.exe", "run.bat", "RUN.BAT", "setup.msi", "x.lnk",
                             "C:\\Apps\\tool.exe", "c:/apps/run.cmd", "D:setup.msi"}) {
    SCOPED_TRACE(target);
    auto checked = veltora::check_external(target);
    ASSERT_TRUE(checked.ok()) << checked.error().message;
    auto opened = veltora::open_external_target(*checked);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message, veltora::kRefusedFileType);
  }
}

TEST(IsLauncher, KnowsTheProgramTypesOfFiles) {
  struct Case {
    const char* target;
    bool refused;
  };
  // clang-format off
  const Case cases[] = {
      {"a.exe", true}, {"B.CMD", true}, {"c.ps1", true}, {"d.lnk", true}, {"e.msi", true},
      {"f.hta", true}, {"g.reg", true}, {"h.js", true}, {"run.bat. .", true},
      {"C:\\Apps\\tool.exe", true}, {"c:/apps/setup.msi", true}, {"D:tool.com", true},
      {"\\\\server\\share\\setup.exe", true}, {"//server/share/x:y.bat", true},
      {"file:///C:/Apps/tool.exe", true}, {"FILE:tool.exe", true},
      {"a.txt", false}, {"b.pdf", false}, {"exe", false}, {"c.json", false},
      {"C:\\Apps\\report.pdf", false},
      // Addresses of other schemes go to their handlers.
      {"https://example.com", false}, {"mailto:anne@example.com", false},
      {"https://host/app.js", false}, {"ms-settings:display", false},
      {"ftp://host/setup.exe", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(veltora::is_launcher(c.target), c.refused);
  }
}

}  // namespace
