#include "external_opener.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "program_test.hpp"

namespace {

using namespace veltora::testing;
using webshell::testing::fake_opener;

TEST(OpenExternal, ChecksInThePartsOrder) {
  struct Case {
    const char* url;
    const char* refusal;  // nullptr: passes, opened as |opened|
    const char* opened = nullptr;
  };
  const Case cases[] = {
      {"  https://example.test/a b  ", nullptr, "https://example.test/a b"},
      {"JavaScript:void(0)", "schéma non autorisé : javascript"},
      {"FILE:///C:/Windows", "schéma non autorisé : file"},
      {"data:,x", "schéma non autorisé : data"},
      {"blob:x", "schéma non autorisé : blob"},
      {"vbscript:x", "schéma non autorisé : vbscript"},
      {"", "adresse vide ou sans schéma"},
      {"   ", "adresse vide ou sans schéma"},
      {"\u3000\t", "adresse vide ou sans schéma"},
      {":x", "adresse vide ou sans schéma"},
      {"web site:x", "schéma invalide"},
      {"\u00e9:x", "schéma invalide"},
      {"\\\\server\\share", "schéma invalide"},
      {"/etc/passwd", "schéma invalide"},  // "/" is no scheme character
      {"ms-settings:display", nullptr, "ms-settings:display"},
      {"report.pdf", nullptr, "report.pdf"},
      {"1+x:y", nullptr, "1+x:y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto checked = veltora::check_external(c.url);
    if (c.refusal) {
      ASSERT_FALSE(checked.ok()) << *checked;
      EXPECT_EQ(checked.error().message, c.refusal);
    } else {
      ASSERT_TRUE(checked.ok()) << checked.error().message;
      EXPECT_EQ(*checked, c.opened);
    }
  }
}

class OpenExternalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("veltora-open-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "folder");
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::ofstream("report.pdf") << "%PDF";
    std::ofstream("tool") << "\x7f"
                             "ELF....";
    std::ofstream("script.sh") << "#!/bin/sh\n";
    std::ofstream("notes.txt") << "plain";
    std::ofstream("app.desktop") << "[Desktop Entry]";
    // Programs by their type alone, without an execute bit.
    std::ofstream("tool.exe", std::ios::binary) << std::string("MZ\x90\0\3\0\0\0\4\0", 10);
    std::ofstream("setup.msi", std::ios::binary) << "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    std::ofstream("app.jar", std::ios::binary) << std::string("PK\3\4\x14\0\0\0", 8);
    for (const char* f : {"tool", "script.sh", "notes.txt"}) ::chmod(f, 0755);
    fake_opener() = {};
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, old_;
};

TEST_F(OpenExternalFiles, OpensDocumentsAndFoldersAndRefusesPrograms) {
  FakeApp app{program_context()};
  struct Case {
    const char* url;
    const char* error;  // nullptr: opened as |opened|
    const char* opened = nullptr;
  };
  const Case cases[] = {
      {"report.pdf", nullptr, "path:report.pdf"},
      {"folder", nullptr, "path:folder"},
      {"notes.txt", nullptr, "path:notes.txt"},  // executable bit, but no program
      {"tool", "type de fichier non autorisé"},
      {"script.sh", "type de fichier non autorisé"},
      {"app.desktop", "type de fichier non autorisé"},
      {"tool.exe", "type de fichier non autorisé"},
      {"setup.msi", "type de fichier non autorisé"},
      {"app.jar", "type de fichier non autorisé"},
      {"missing.txt", "No such file or directory (os error 2)"},
      {" mailto:a@b.test ", nullptr, "uri:mailto:a@b.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    fake_opener().opened.clear();
    Answer a = call(app, "open_external", {{"url", c.url}});
    if (c.error) {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.value, c.error);
      EXPECT_TRUE(fake_opener().opened.empty());
    } else {
      EXPECT_TRUE(a.ok) << a.value;
      EXPECT_EQ(fake_opener().opened, std::vector<std::string>{c.opened});
    }
  }
}

}  // namespace
