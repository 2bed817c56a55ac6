#include "theme_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "roaming_folder.hpp"
#include "utf8.hpp"
#include "webshell/io_error.hpp"

namespace veltora {

using nlohmann::json;
using webshell::Result;

namespace {

std::atomic<unsigned> g_temp_counter{0};

webshell::Error io_error(int code) {
  return webshell::make_error(webshell::io_error_text(code ? code : EIO));
}

// Creates a temporary file beside |path| that no other writer holds: the
// name carries the process id, and O_EXCL refuses a name already taken
// (a leftover of an ended process with the same id).
Result<int> create_temp(const std::filesystem::path& path, std::filesystem::path& temp) {
  const std::string prefix = path.string() + ".tmp-" + std::to_string(::getpid()) + "-";
  for (;;) {
    temp = prefix + std::to_string(g_temp_counter++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return io_error(errno);
  }
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The whole content of a regular file, or nothing. Opened without
// blocking, so a FIFO or a device in its place never holds the worker.
std::optional<std::string> read_regular_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    content.emplace();
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        content.reset();
        break;
      }
      if (n == 0) break;
      content->append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return content;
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
  if (ec) return io_error(ec.value());

  // Written beside the file and renamed over it, so overlapping saves and
  // loads never see a half-written theme.
  std::filesystem::path temp;
  auto fd = create_temp(path, temp);
  if (!fd) return fd.error();
  const bool written = write_all(*fd, text);
  const int write_error = errno;
  const bool closed = ::close(*fd) == 0;
  const int close_error = errno;
  if (!written || !closed) {
    std::filesystem::remove(temp, ec);
    return io_error(written ? close_error : write_error);
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return io_error(ec.value());
  }
  // Every page hears of it; a failure to post is ignored.
  (void)webshell::App::post([text](webshell::App& app) { app.emit(kThemeChangeEvent, text); });
  return json(nullptr);
}

Result<json> load_theme(const CommandCall&) {
  std::optional<std::string> text = read_regular_file(theme_file_path());
  if (!text || !is_valid_utf8(*text)) return json(std::string(kDefaultTheme));
  return json(std::move(*text));
}

}  // namespace veltora
