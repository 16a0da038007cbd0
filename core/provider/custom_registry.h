// drova::provider::CustomProviderRegistry: providers registered at run time.
//
// One process-wide ordered table of CustomProviderConfig with unique names,
// in registration order, behind a reader/writer lock. Detection reads it
// before every built-in rule; the first entry with a prefix that starts the
// model wins, and the caller gets a copy. A writer that fails part-way
// leaves the lock poisoned for the rest of the process: writes then fail and
// detection skips the table. Thread-safe.
#pragma once

#include <atomic>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "core/error/llm_error.h"
#include "core/model/provider_config.h"

namespace drova::provider {

class CustomProviderRegistry {
 public:
  // The process-wide table, empty from the start.
  static CustomProviderRegistry& global();

  // Validates (name, then base URL, not empty or white space only; at least
  // one prefix; no empty prefix) before touching the table, then replaces the
  // entry of the same name in place or appends. Failures: BadRequest (400)
  // with the rule's message; ServerError (500) on a poisoned table.
  Result<void> register_provider(model::CustomProviderConfig config);

  // Removes every entry named `name`; true iff one was removed.
  Result<bool> unregister(std::string_view name);

  // A copy of the first entry whose prefix starts `model` (entries and their
  // prefixes in order); none when nothing matches or the table is poisoned.
  std::optional<model::CustomProviderConfig> find_for_model(std::string_view model) const;

  // Copies of the entries, in order (empty when poisoned).
  std::vector<model::CustomProviderConfig> entries() const;

  // Marks the table as left behind by a failed writer (for tests of that state).
  void poison() { poisoned_.store(true); }

 private:
  mutable std::shared_mutex mu_;
  std::vector<model::CustomProviderConfig> entries_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace drova::provider
