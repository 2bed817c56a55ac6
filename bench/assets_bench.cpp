// Asset benchmark: serving the widget script from the compressed table
// (decode + content type + headers) beside a plain copy of its decoded
// bytes, measured in the same run; and what the table adds to a binary,
// against a twin of this program built with an empty table.
//
//   assets_bench EMPTY_TWIN

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "assets.hpp"
#include "webshell/asset_server.hpp"

namespace {

constexpr char kPolicy[] =
    "default-src * 'unsafe-inline' 'unsafe-eval' data: blob:; connect-src *; img-src * data: "
    "blob:; style-src * 'unsafe-inline'; font-src * data:; frame-src *; media-src * blob:";
constexpr int kRounds = 15, kPerRound = 200;

volatile size_t g_sink;

// The median over the rounds of the mean time of one call, in µs.
template <class F>
double median_us(F&& call) {
  for (int i = 0; i < kPerRound; ++i) call();  // warm up
  std::vector<double> means;
  for (int r = 0; r < kRounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPerRound; ++i) call();
    std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    means.push_back(took.count() / kPerRound);
  }
  std::sort(means.begin(), means.end());
  return means[means.size() / 2];
}

// Loaded bytes (text + data) of an executable, from binutils' size.
long loaded_size(const std::string& path) {
  std::string command = "size -B -d '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return -1;
  char line[512];
  long text = -1, data = -1;
  if (!std::fgets(line, sizeof line, pipe.get())) return -1;  // header
  if (!std::fgets(line, sizeof line, pipe.get()) || std::sscanf(line, "%ld %ld", &text, &data) != 2)
    return -1;
  return text + data;
}

void compare(const webshell::AssetServer& server, const char* path, const char* what) {
  auto served = server.serve(path);
  if (!served) {
    std::printf("%s: not served\n", path);
    return;
  }
  const std::string decoded = served->body;
  const double serve = median_us([&] {
    auto r = server.serve(path);
    g_sink = r->body.size() + r->content_type.size() +
             (r->content_security_policy ? r->content_security_policy->size() : 0);
  });
  const double copy = median_us([&] {
    std::string c = decoded;
    asm volatile("" : : "r"(c.data()) : "memory");  // the copy must happen
    g_sink = c.size();
  });
  std::printf("%-20s %-30s %9.2f us   plain copy of %6zu bytes %7.2f us   ratio %6.1f\n", path,
              what, serve, decoded.size(), copy, serve / copy);
}

}  // namespace

int main(int argc, char** argv) {
  const webshell::AssetTable table = veltora::embedded_assets();
  webshell::TableAssetProvider provider(table);
  webshell::AssetServer server(provider, kPolicy, true);

  compare(server, "/orrabot-widget.js", "(decode + headers)");
  compare(server, "/widget.html", "(decode + nonce + policy)");

  size_t stored = 0, decoded = 0;
  for (const auto& a : table.assets) {
    stored += a.brotli.size();
    decoded += provider.get(a.key).value_or("").size();
  }
  std::printf("table: %zu files, %zu stored bytes for %zu decoded (%.1f%%)\n", table.assets.size(),
              stored, decoded, 100.0 * double(stored) / double(decoded));
  if (argc > 1) {
    const long with = loaded_size(argv[0]), without = loaded_size(argv[1]);
    if (with < 0 || without < 0) {
      std::puts("binary growth: cannot read the sizes");
      return 1;
    }
    std::printf(
        "binary growth: %ld loaded bytes against a twin with an empty table, "
        "%.3f x the stored bytes\n",
        with - without, double(with - without) / double(stored));
  }
  return 0;
}
