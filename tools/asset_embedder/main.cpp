// asset_embedder: turns the front-end files into the program's constant
// asset table.
//
//   asset_embedder --settings FILE --output FILE [--global KEY]... KEY=FILE...
//
// The settings file holds one NAME=VALUE line per build setting. Each KEY
// ("/index.html") is embedded from FILE in the order given; a --global key
// names a script whose hash goes into every page's policy.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "embedder.hpp"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each line splits at its first "=", so "A=b=c" gives A the value "b=c". Blank lines are skipped,
// an empty name is refused, and a repeated name keeps its last value.
embedder::Settings read_settings(const std::string& path) {
  embedder::Settings settings;
  std::istringstream lines(read_file(path));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0)
      throw std::runtime_error(path + ": not NAME=VALUE: " + line);
    settings[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return settings;
}

// Exit status 2 marks a bad command line, apart from status 1 for a failed build.
int usage() {
  std::cerr
      << "usage: asset_embedder --settings FILE --output FILE [--global KEY]... KEY=FILE...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string settings_path, output;
  std::vector<std::string> globals;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option given as the last argument has no value. It then fails the "/" test below and ends
    // in usage.
    if ((arg == "--settings" || arg == "--output" || arg == "--global") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--settings")
        settings_path = value;
      else if (arg == "--output")
        output = value;
      else
        globals.push_back(value);
    } else if (size_t eq = arg.find('='); eq != std::string::npos && arg.front() == '/') {
      // Only an argument starting with "/" is a KEY=FILE pair. The split is at the first "=", so
      // the path may contain "=" but the key cannot.
      files.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    } else {
      return usage();
    }
  }
  if (settings_path.empty() || output.empty()) return usage();

  // Holds the file being worked on, so an error names it. It stays empty while settings are read,
  // because that message already holds the path.
  std::string current;
  try {
    const embedder::Settings settings = read_settings(settings_path);
    std::vector<embedder::TableEntry> entries;
    std::vector<std::string> global_hashes;
    // Every --global key must also be embedded. This is checked before any file is read.
    for (const auto& key : globals) {
      bool found = false;
      for (const auto& f : files) found = found || f.first == key;
      if (!found) throw std::runtime_error("the global script " + key + " is not embedded");
    }
    for (const auto& [key, path] : files) {
      current = path;
      const embedder::FileKind kind = embedder::kind_of(key);
      embedder::FilledFile filled = embedder::fill(read_file(path), kind, settings);
      embedder::TableEntry entry;
      entry.key = key;
      entry.decoded_size = filled.text.size();
      for (const auto& script : filled.inline_scripts)
        entry.page_hashes.push_back(embedder::script_hash(script));
      for (const auto& g : globals)
        if (g == key)
          global_hashes.push_back(embedder::script_hash(embedder::crlf_to_lf(filled.text)));
      entry.stored = embedder::brotli_compress(filled.text, kind);
      entries.push_back(std::move(entry));
    }
    current = output;
    const std::string source = embedder::table_source(entries, global_hashes);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << source;
    // Closing first flushes the stream, so a failed final write is caught by the check.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + output);
  } catch (const std::exception& e) {
    std::cerr << "asset_embedder: " << (current.empty() ? "" : current + ": ") << e.what() << "\n";
    // Deletes the output, so a failed run leaves no partial table for the build to pick up.
    std::remove(output.c_str());
    return 1;
  }
  return 0;
}
