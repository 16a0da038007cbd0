// Implementation of the oracle helpers (in a _test.cpp file so the test binary picks it up).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json/value.h"
#include "tests/core/tokens/oracle_support.h"

namespace drova::tokens::testing {

namespace fs = std::filesystem;

// Returns the node_modules directory itself, not the package inside it, so callers can build paths
// to several packages. The directory check comes first and spares starting a process when the
// package is absent. A node that cannot run counts as a missing oracle too.
std::optional<fs::path> oracle_modules(const std::string& package) {
  fs::path modules = fs::path(DROVA_SOURCE_DIR) / ".oracles" / "node_modules";
  if (!fs::exists(modules / package)) return std::nullopt;
  if (std::system("node --version >/dev/null 2>&1") != 0) return std::nullopt;
  return modules;
}

// Only builds the paths and does not check that they exist. "claude" gives
// @lenml/tokenizer-claude/models/tokenizer.json below the modules directory.
std::vector<std::pair<std::string, fs::path>> packaged_definitions(const fs::path& modules) {
  std::vector<std::pair<std::string, fs::path>> out;
  for (const char* family : {"gpt4o", "claude", "llama3", "gemini", "llama2"}) {
    out.emplace_back(family, modules / "@lenml" / ("tokenizer-" + std::string(family)) / "models" / "tokenizer.json");
  }
  return out;
}

std::optional<std::vector<std::vector<std::uint32_t>>> reference_ids(const fs::path& modules, const fs::path& definition,
                                                                     const std::vector<std::string>& texts,
                                                                     std::string& error) {
  // The process id keeps test processes that run side by side apart. Calls within one process
  // share the directory, so they must not overlap.
  fs::path dir = fs::temp_directory_path() / ("drova-oracle-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path in = dir / "texts.json", out = dir / "ids.json";
  {
    std::string body = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i) body += ',';
      json::append_quoted(body, texts[i]);
    }
    body += ']';
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before node reads it.
    std::ofstream(in, std::ios::binary) << body;
  }
  fs::path script = fs::path(DROVA_SOURCE_DIR) / "tests/core/tokens/oracle/encode.cjs";
  // Single quotes keep paths with spaces in one piece for the shell. Standard error is merged into
  // standard output so that a script failure can be quoted in the error text.
  std::string cmd = "node '" + script.string() + "' '" + modules.string() + "' '" + definition.string() + "' '" +
                    in.string() + "' '" + out.string() + "' 2>&1";
  std::string output;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    if (::pclose(p) != 0) {
      error = "reference tokenizer failed: " + output;
      return std::nullopt;
    }
  }
  std::ifstream f(out, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  // The ids are already in memory at this point, so the directory can go before parsing, and
  // unreadable output leaves nothing behind.
  fs::remove_all(dir);
  auto value = json::parse(ss.str());
  if (!value || !value->as_array()) {
    error = "unreadable reference output";
    return std::nullopt;
  }
  std::vector<std::vector<std::uint32_t>> ids;
  for (const auto& row : *value->as_array()) {
    // Rows keep the order of the file, one per text, and the caller compares them to its texts by
    // index.
    auto& r = ids.emplace_back();
    for (const auto& id : *row.as_array()) r.push_back(static_cast<std::uint32_t>(*id.as_u64()));
  }
  return ids;
}

}  // namespace drova::tokens::testing
