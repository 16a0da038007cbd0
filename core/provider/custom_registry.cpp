/*
 * Checks registrations and keeps them in one vector behind a reader/writer lock. Checks that need
 * no shared state run before the lock is taken; the poisoned flag is then tested under the lock
 * before the entries are touched. Writers report a poisoned table as an error, while readers
 * answer as if it were empty.
 */
#include "core/provider/custom_registry.h"

#include <mutex>

#include "core/tokens/unicode.h"

namespace drova::provider {

namespace {

// True iff `text` is empty or made only of Unicode White_Space.
bool blank(std::string_view text) {
  // Text that is not UTF-8 counts as not blank, so the loop below decodes only valid sequences.
  if (!tokens::is_valid_utf8(text)) return false;
  for (std::size_t i = 0; i < text.size();)
    if (!tokens::is_whitespace(tokens::next_code_point(text, i))) return false;
  return true;
}

LlmError poisoned_error() {
  return LlmError::server_error("custom provider registry lock poisoned: poisoned lock: another task failed inside",
                                500);
}

}  // namespace

CustomProviderRegistry& CustomProviderRegistry::global() {
  static CustomProviderRegistry* registry = new CustomProviderRegistry();  // lives until the process ends
  return *registry;
}

Result<void> CustomProviderRegistry::register_provider(model::CustomProviderConfig config) {
  if (blank(config.name))
    return std::unexpected(LlmError::bad_request("custom provider name must not be empty or whitespace-only", 400));
  if (blank(config.base_url))
    return std::unexpected(LlmError::bad_request("custom provider base_url must not be empty or whitespace-only", 400));
  if (config.model_prefixes.empty())
    return std::unexpected(LlmError::bad_request("custom provider must have at least one model prefix", 400));
  for (const std::string& p : config.model_prefixes) {
    if (p.empty())
      return std::unexpected(
          LlmError::bad_request("custom provider model prefix must not be empty (would match all models)", 400));
  }

  std::unique_lock lock(mu_);
  if (poisoned_.load()) return std::unexpected(poisoned_error());
  try {
    for (model::CustomProviderConfig& existing : entries_) {
      if (existing.name == config.name) {
        // Replacing in place keeps the entry's position, and with it its precedence in
        // find_for_model.
        existing = std::move(config);
        return {};
      }
    }
    entries_.push_back(std::move(config));
  } catch (...) {
    // A write that throws may leave the entries half changed, so the flag is set while the lock is
    // still held, and the exception still reaches the caller.
    poisoned_.store(true);
    throw;
  }
  return {};
}

Result<bool> CustomProviderRegistry::unregister(std::string_view name) {
  std::unique_lock lock(mu_);
  if (poisoned_.load()) return std::unexpected(poisoned_error());
  std::size_t before = entries_.size();
  std::erase_if(entries_, [&](const model::CustomProviderConfig& c) { return c.name == name; });
  // An unknown name leaves the size unchanged and gives false, not an error.
  return entries_.size() != before;
}

std::optional<model::CustomProviderConfig> CustomProviderRegistry::find_for_model(std::string_view model) const {
  std::shared_lock lock(mu_);
  if (poisoned_.load()) return std::nullopt;
  // Registration order beats prefix length: an entry with "my-" registered first wins "my-large"
  // over a later entry with "my-large".
  for (const model::CustomProviderConfig& entry : entries_)
    for (const std::string& prefix : entry.model_prefixes)
      if (model.starts_with(prefix)) return entry;
  return std::nullopt;
}

std::vector<model::CustomProviderConfig> CustomProviderRegistry::entries() const {
  std::shared_lock lock(mu_);
  if (poisoned_.load()) return {};
  return entries_;
}

}  // namespace drova::provider
