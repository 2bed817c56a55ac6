#include "theme_store.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <atomic>

#include "roaming_folder.hpp"
#include "utf8.hpp"
#include "webshell/io_error.hpp"

namespace veltora {

using nlohmann::json;
using webshell::Result;

namespace {

std::atomic<unsigned> g_temp_counter{0};

webshell::Error fs_error(const std::error_code& ec) {
  return webshell::make_error(webshell::io_error_text(ec.value()));
}

}  // namespace

std::string theme_file_path() {
  std::string base = roaming_app_data_folder().value_or(".");
  return base + kPathSeparator + "borvak" + kPathSeparator + "theme.json";
}

Result<json> save_theme(const CommandCall& call) {
  const std::string& text = call.args.text("themeJson");
  const std::filesystem::path path = theme_file_path();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fs_error(ec);

  // Written beside the file and renamed over it, so overlapping saves and
  // loads never see a half-written theme.
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(g_temp_counter++);
  {
    std::FILE* file = std::fopen(temp.string().c_str(), "wb");
    if (!file) return webshell::make_error(webshell::io_error_text(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int write_error = errno;
    if (std::fclose(file) != 0 || !written) {
      int code = written ? errno : write_error;
      std::filesystem::remove(temp, ec);
      return webshell::make_error(webshell::io_error_text(code ? code : EIO));
    }
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return fs_error(ec);
  }
  // Every page hears of it; a failure to post is ignored.
  (void)webshell::App::post([text](webshell::App& app) { app.emit(kThemeChangeEvent, text); });
  return json(nullptr);
}

Result<json> load_theme(const CommandCall&) {
  std::ifstream file(theme_file_path(), std::ios::binary);
  if (!file) return json(std::string(kDefaultTheme));
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) return json(std::string(kDefaultTheme));
  std::string text = content.str();
  if (!is_valid_utf8(text)) return json(std::string(kDefaultTheme));
  return json(std::move(text));
}

}  // namespace veltora
