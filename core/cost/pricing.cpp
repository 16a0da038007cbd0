/*
 * Turns the pricing JSON into a table keyed by model id and computes completion costs from it. A
 * cost call by model name gets the embedded table, which is parsed on first use, looks the name up
 * with shorter and shorter prefixes, and applies the prices found to the token counts. A missing
 * table and an unknown model both end as an empty result, not as a cost of zero.
 */
#include "core/cost/pricing.h"

#include <algorithm>

#include "core/json/value.h"

// The array is declared without a bound, so its length has to come from the separate size symbol.
extern "C" const unsigned char drova_embedded_pricing_json[];
extern "C" const unsigned long long drova_embedded_pricing_json_size;

namespace drova::cost {

namespace {

// The two layers of the result differ: an error means a malformed entry, an empty optional means
// an optional price that is missing or null. With `required` set, a success therefore holds a
// number.
std::expected<std::optional<double>, std::string> price_field(const json::Value& entry, std::string_view key,
                                                              const std::string& model, bool required) {
  const json::Value* v = entry.find(key);
  if (!v || v->is_null()) {
    if (required) return std::unexpected("model \"" + model + "\" has no " + std::string(key));
    return std::optional<double>();
  }
  auto number = v->as_f64();
  if (!number) return std::unexpected("model \"" + model + "\": " + std::string(key) + " is not a number");
  return std::optional<double>(*number);
}

}  // namespace

std::expected<PricingTable, std::string> PricingTable::parse(std::string_view json_text) {
  auto root = json::parse(json_text);
  if (!root) return std::unexpected(root.error().to_string());
  const json::Value* models = root->find("models");
  const json::Object* entries = models ? models->as_object() : nullptr;
  if (!entries) return std::unexpected("the pricing table has no \"models\" object");
  PricingTable table;
  table.models_.reserve(entries->size());
  for (const auto& [model, entry] : *entries) {
    if (!entry.is_object()) return std::unexpected("model \"" + model + "\" is not an object");
    ModelPricing p;
    auto input = price_field(entry, "input_cost_per_token", model, true);
    if (!input) return std::unexpected(input.error());
    auto output = price_field(entry, "output_cost_per_token", model, true);
    if (!output) return std::unexpected(output.error());
    auto read = price_field(entry, "cache_read_input_token_cost", model, false);
    if (!read) return std::unexpected(read.error());
    auto write = price_field(entry, "cache_creation_input_token_cost", model, false);
    if (!write) return std::unexpected(write.error());
    // The first star opens the expected and the second the optional, which is filled because both
    // prices were read as required.
    p.input_cost_per_token = **input;
    p.output_cost_per_token = **output;
    p.cache_read_input_token_cost = *read;
    p.cache_creation_input_token_cost = *write;
    table.models_.emplace(model, p);
  }
  return table;
}

// A failed parse is kept as an empty optional, so later calls return null without parsing again.
const PricingTable* PricingTable::embedded() {
  // A function-local static: parsed on first use, once, with concurrent callers waiting.
  static const std::optional<PricingTable> table = []() -> std::optional<PricingTable> {
    std::string_view text(reinterpret_cast<const char*>(drova_embedded_pricing_json),
                          static_cast<std::size_t>(drova_embedded_pricing_json_size));
    auto parsed = parse(text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
  }();
  return table ? &*table : nullptr;
}

// The transparent hash and equality let a string_view be looked up without building a std::string.
const ModelPricing* PricingTable::find(std::string_view model) const {
  auto it = models_.find(model);
  return it == models_.end() ? nullptr : &it->second;
}

const ModelPricing* lookup_model_pricing(const PricingTable* table, std::string_view model) {
  if (!table) return nullptr;
  if (const ModelPricing* p = table->find(model)) return p;
  std::string_view candidate = model;
  while (true) {
    // Each round drops the last '-' or '.' and what follows it. "a-1.5-b" is tried whole, then as
    // "a-1.5", "a-1" and "a"; with no separator left the search ends in null.
    auto cut = candidate.find_last_of("-.");
    if (cut == std::string_view::npos) return nullptr;
    candidate = candidate.substr(0, cut);
    if (const ModelPricing* p = table->find(candidate)) return p;
  }
}

const ModelPricing* lookup_model_pricing(std::string_view model) {
  return lookup_model_pricing(PricingTable::embedded(), model);
}

double completion_cost_with_cache(const ModelPricing& prices, std::uint64_t prompt_tokens, std::uint64_t cached_tokens,
                                  std::uint64_t completion_tokens) {
  // The clamp keeps the unsigned subtraction below from wrapping when more cached than prompt
  // tokens are reported. With 100 prompt, 30 cached and 10 completion tokens at prices 2, 1 and 3,
  // the sum is 70×2 + 30×1 + 10×3 = 200.
  const std::uint64_t cached = std::min(prompt_tokens, cached_tokens);
  const std::uint64_t uncached = prompt_tokens - cached;
  const double r_in = prices.input_cost_per_token;
  const double r_cache = prices.cache_read_input_token_cost.value_or(r_in);
  const double r_out = prices.output_cost_per_token;
  const double a = r_in * static_cast<double>(uncached);
  const double b = r_cache * static_cast<double>(cached);
  const double s = a + b;
  const double d = r_out * static_cast<double>(completion_tokens);
  return s + d;
}

std::optional<double> completion_cost(std::string_view model, std::uint64_t prompt_tokens,
                                      std::uint64_t completion_tokens) {
  // With zero cached tokens the whole prompt is billed at the input price.
  return completion_cost_with_cache(model, prompt_tokens, 0, completion_tokens);
}

std::optional<double> completion_cost_with_cache(std::string_view model, std::uint64_t prompt_tokens,
                                                 std::uint64_t cached_tokens, std::uint64_t completion_tokens) {
  const ModelPricing* prices = lookup_model_pricing(model);
  if (!prices) return std::nullopt;
  return completion_cost_with_cache(*prices, prompt_tokens, cached_tokens, completion_tokens);
}

}  // namespace drova::cost
