// Test support: locating the npm test oracles and running the reference
// tokenizer over a list of texts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace drova::tokens::testing {

// .oracles/node_modules of the source tree when it holds `package`, else none.
std::optional<std::filesystem::path> oracle_modules(const std::string& package);

// True when running in CI, where a missing oracle is a failure, not a skip.
inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// The packaged definitions used as real-world fixtures: (family, path).
std::vector<std::pair<std::string, std::filesystem::path>> packaged_definitions(const std::filesystem::path& modules);

// Ids of each text under the reference tokenizer, or an error text.
std::optional<std::vector<std::vector<std::uint32_t>>> reference_ids(const std::filesystem::path& modules,
                                                                     const std::filesystem::path& definition,
                                                                     const std::vector<std::string>& texts,
                                                                     std::string& error);

}  // namespace drova::tokens::testing

// Skips the current test when an oracle is missing, or fails it in CI.
#define DROVA_REQUIRE_ORACLE(modules, what)                                          \
  do {                                                                               \
    if (!(modules)) {                                                                \
      if (::drova::tokens::testing::in_ci()) FAIL() << "test oracle missing: " << (what); \
      GTEST_SKIP() << "test oracle missing (run scripts/setup --oracles): " << (what); \
    }                                                                                \
  } while (0)
