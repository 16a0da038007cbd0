// drova::cost: the embedded pricing table and completion cost.
//
// `PricingTable::embedded()` parses the table compiled into the library once per
// process, on first use (concurrent first callers wait for the one parse); the
// table is read-only afterwards and lives until the process ends, so the
// pointers handed out stay valid. Every function here is thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace drova::cost {

// Prices in US dollars per token.
struct ModelPricing {
  double input_cost_per_token = 0;
  double output_cost_per_token = 0;
  std::optional<double> cache_read_input_token_cost;
  std::optional<double> cache_creation_input_token_cost;
};

class PricingTable {
 public:
  // Parses {"models": {id: {...}}}; any malformed entry fails the whole table.
  static std::expected<PricingTable, std::string> parse(std::string_view json_text);

  // The embedded table, or null when it failed to parse (then nothing is priced).
  static const PricingTable* embedded();

  // The entry of exactly `model`, or null.
  const ModelPricing* find(std::string_view model) const;
  std::size_t size() const { return models_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, ModelPricing, Hash, std::equal_to<>> models_;
};

// The prices of `model`: its own entry, else that of the longest prefix ending
// just before one of its '-' or '.' characters. Null when nothing matches or
// the table is absent.
const ModelPricing* lookup_model_pricing(const PricingTable* table, std::string_view model);
const ModelPricing* lookup_model_pricing(std::string_view model);

// (input × uncached) + (cache read × cached) + (output × completion), in that
// order and in double precision; cached tokens beyond the prompt count as
// prompt tokens read from the cache, and a model without a cache-read price
// bills cached tokens at the input price.
double completion_cost_with_cache(const ModelPricing& prices, std::uint64_t prompt_tokens,
                                  std::uint64_t cached_tokens, std::uint64_t completion_tokens);

// The cost of a completion under the embedded table; none when the model is unpriced.
std::optional<double> completion_cost(std::string_view model, std::uint64_t prompt_tokens,
                                      std::uint64_t completion_tokens);
std::optional<double> completion_cost_with_cache(std::string_view model, std::uint64_t prompt_tokens,
                                                 std::uint64_t cached_tokens, std::uint64_t completion_tokens);

}  // namespace drova::cost
