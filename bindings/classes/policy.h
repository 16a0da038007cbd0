// The Python classes of the client policies: CacheConfig, BudgetConfig and
// RateLimitConfig, with their `default()` presets.
//
// Each class holds the record of the same name in drova::model; objects are
// immutable and may be read from any Python thread. Everything here needs the
// interpreter lock.
#pragma once

#include <string_view>
#include <tuple>

#include "bindings/classes/provider_config.h"
#include "bindings/pyapi/classes.h"
#include "core/model/provider_config.h"

namespace drova::pyapi {

// Cache settings with a preset. The `backend` value is a CacheBackend, whose binding comes from
// provider_config.h, so that include has to stay although this header declares no backend class.
template <>
struct PyClass<model::CacheConfig> : Record<model::CacheConfig> {
  using R = model::CacheConfig;
  static constexpr const char* name = "CacheConfig";
  static constexpr auto fields = std::tuple{
      field(&R::max_entries, "max_entries", "Maximum number of cached entries."),
      field(&R::ttl, "ttl", "Time-to-live for each cached entry."),
      field(&R::backend, "backend", "Storage backend to use."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
  // Asks the core for the preset on each call and returns it by value. The numbers live in the
  // core function, so a changed default needs no edit here.
  static R default_value() { return model::default_cache_config(); }
};

template <>
struct PyClass<model::BudgetConfig> : Record<model::BudgetConfig> {
  using R = model::BudgetConfig;
  static constexpr const char* name = "BudgetConfig";
  // The two kinds of limit work side by side. With `model_limits` of 5.0 for one model and a
  // `global_limit` of 20.0, a model that is not listed is held by the 20.0 alone. `enforcement`
  // decides what follows when a limit is exceeded.
  static constexpr auto fields = std::tuple{
      field(&R::model_limits, "model_limits",
            "Per-model spending limits in USD.  Models not listed here are only\nconstrained by `global_limit`."),
      field(&R::enforcement, "enforcement", "Whether to reject requests or merely warn when a limit is exceeded."),
      field(&R::global_limit, "global_limit", "Maximum total spend across all models, in USD.  `None` means unlimited."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
  static R default_value() { return model::default_budget_config(); }
};

template <>
struct PyClass<model::RateLimitConfig> : Record<model::RateLimitConfig> {
  using R = model::RateLimitConfig;
  static constexpr const char* name = "RateLimitConfig";
  // `rpm` and `tpm` count per `window`, not per minute as such. An `rpm` of 100 with a 10-second
  // window admits 100 requests every 10 seconds, or up to 600 a minute; shortening the window
  // without lowering the limits raises the rate.
  static constexpr auto fields = std::tuple{
      field(&R::window, "window", "Fixed window duration (defaults to 60 s)."),
      field(&R::rpm, "rpm", "Maximum requests per window.  `None` means unlimited."),
      field(&R::tpm, "tpm", "Maximum tokens per window.  `None` means unlimited."),
  };
  static constexpr auto from_json = [](std::string_view text) { return json::decode_text<R>(text); };
  static R default_value() { return model::default_rate_limit_config(); }
};

}  // namespace drova::pyapi
