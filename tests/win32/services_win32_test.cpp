// The page services' Windows pieces, run under Wine.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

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
