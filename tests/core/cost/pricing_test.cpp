/*
 * Checks how a model id is matched to its price entry, how token counts become a cost, and which
 * tables the parser refuses. The lookup and arithmetic tests share one small parsed table, so
 * their expected values do not depend on the shipped prices. The last test compares the table
 * built into the program with the data file and then runs the cost function that takes no table.
 */
#include "core/cost/pricing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace drova::cost {
namespace {

// Parsed once and kept for the whole run, so pointers from `find` stay valid and can be compared
// between calls. "gpt-4" and "openai/gpt-4" have different prices, so a lookup that dropped the
// prefix would be noticed.
const PricingTable& small_table() {
  static const PricingTable table = *PricingTable::parse(R"({"models": {
    "gpt-4o": {"input_cost_per_token": 2.5e-6, "output_cost_per_token": 1e-5, "cache_read_input_token_cost": 1.25e-6},
    "gpt-4o-mini": {"input_cost_per_token": 1.5e-7, "output_cost_per_token": 6e-7},
    "gpt-4o-2024-08-06": {"input_cost_per_token": 3e-6, "output_cost_per_token": 1.2e-5},
    "openai/gpt-4": {"input_cost_per_token": 3e-5, "output_cost_per_token": 6e-5},
    "gpt-4": {"input_cost_per_token": 1.0, "output_cost_per_token": 1.0}
  }})");
  return table;
}

// The full id is tried first, then what is left after cutting at the last dash or dot, until a key
// matches. "gpt-4o-mini.x-y" loses "-y", then ".x", and stops at "gpt-4o-mini". Case counts, and
// an id with no matching shorter form gives null.
TEST(LookupModelPricing, FallsBackToShorterIdsCutAtDashAndDot) {
  const PricingTable& t = small_table();
  struct Case {
    const char* model;
    const char* expected;  // key whose entry is returned; null for none
  } cases[] = {
      {"gpt-4o", "gpt-4o"},
      {"gpt-4o-mini", "gpt-4o-mini"},  // its own key although "gpt-4o" is one too
      {"gpt-4o-2024-08-06-turbo", "gpt-4o-2024-08-06"},
      {"gpt-4o-zzz", "gpt-4o"},
      {"gpt-4o.zzz", "gpt-4o"},
      {"gpt-4o-", "gpt-4o"},
      {"gpt-4o-mini.x-y", "gpt-4o-mini"},
      {"GPT-4O", nullptr},
      {"GPT-4o-mini", nullptr},
      {"claude", nullptr},
      {"", nullptr},
      {"-x.y", nullptr},
      {"openai/gpt-4-0613", "openai/gpt-4"},
      {"azure/gpt-4o", nullptr},  // the prefix stays on every candidate
  };
  for (const auto& c : cases) {
    const ModelPricing* got = lookup_model_pricing(&t, c.model);
    const ModelPricing* want = c.expected ? t.find(c.expected) : nullptr;
    // Compares addresses, so the very entry must be returned, not just one with equal prices.
    EXPECT_EQ(got, want) << c.model;
  }
  EXPECT_EQ(lookup_model_pricing(nullptr, "gpt-4o"), nullptr);
}

TEST(CompletionCost, FollowsTheArithmeticOrderAndCacheRules) {
  const PricingTable& t = small_table();
  const ModelPricing& with_cache = *t.find("gpt-4o");
  const ModelPricing& no_cache = *t.find("gpt-4o-mini");
  EXPECT_DOUBLE_EQ(completion_cost_with_cache(with_cache, 0, 0, 0), 0.0);
  // Of 1000 prompt tokens 200 are cached: 800 at the input price, 200 at the cache price and 50
  // output tokens make 0.002 + 0.00025 + 0.0005 = 0.00275. EXPECT_EQ on doubles is exact, so
  // changing the order of the additions can fail this.
  EXPECT_EQ(completion_cost_with_cache(with_cache, 1000, 200, 50),
            ((2.5e-6 * 800.0) + (1.25e-6 * 200.0)) + (1e-5 * 50.0));
  // More cached tokens than prompt tokens: every prompt token is a cache read.
  EXPECT_EQ(completion_cost_with_cache(with_cache, 100, 500, 0), (2.5e-6 * 0.0 + 1.25e-6 * 100.0) + 0.0);
  // No cache price: cached tokens cost the input price, summed from the two products.
  EXPECT_EQ(completion_cost_with_cache(no_cache, 1000, 300, 7), ((1.5e-7 * 700.0) + (1.5e-7 * 300.0)) + (6e-7 * 7.0));
  // The largest count has no exact double and rounds up to 2^64, the factor written here.
  EXPECT_EQ(completion_cost_with_cache(no_cache, UINT64_MAX, 0, 0), 1.5e-7 * 18446744073709551616.0);
}

TEST(PricingTable, RejectsMalformedTables) {
  // One malformed entry rejects the whole table. Both the input and the output price are required,
  // and a price given as a string is not converted.
  for (const char* text : {"", "[]", "{}", R"({"models": []})", R"({"models": {"m": {"input_cost_per_token": 1}}})",
                           R"({"models": {"m": {"input_cost_per_token": "1", "output_cost_per_token": 1}}})",
                           R"({"models": {"m": 3}})"}) {
    EXPECT_FALSE(PricingTable::parse(text)) << text;
  }
}

TEST(PricingTable, EmbeddedTableMatchesTheDataFile) {
  const PricingTable* table = PricingTable::embedded();
  ASSERT_NE(table, nullptr);
  // Repeated calls must return the same table object.
  EXPECT_EQ(table, PricingTable::embedded());
  std::ifstream f(std::string(DROVA_SOURCE_DIR) + "/data/pricing.json");
  std::stringstream ss;
  ss << f.rdbuf();
  auto from_file = PricingTable::parse(ss.str());
  // If the file could not be read, the text would be empty, which does not parse, so the test
  // stops here instead of comparing sizes.
  ASSERT_TRUE(from_file) << from_file.error();
  EXPECT_EQ(table->size(), from_file->size());
  for (const char* model : {"gpt-4o", "gpt-4o-mini", "gpt-4o-2024-08-06"}) {
    const ModelPricing* p = table->find(model);
    ASSERT_NE(p, nullptr) << model;
    EXPECT_GT(p->input_cost_per_token, 0.0);
    EXPECT_GT(p->output_cost_per_token, 0.0);
  }
  EXPECT_EQ(completion_cost("no-such-model", 10, 10), std::nullopt);
  // A known model with no tokens costs 0.0, while an unknown one gives no value at all. The
  // "-extra" ending shows that shorter ids are tried here too.
  EXPECT_EQ(completion_cost("gpt-4o-2024-08-06-extra", 0, 0), 0.0);
}

}  // namespace
}  // namespace drova::cost
