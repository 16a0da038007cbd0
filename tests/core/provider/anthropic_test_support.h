// JSON fixtures for the Anthropic translation tests.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json/value.h"

namespace drova::provider::testing {

inline json::Value J(std::string_view text) {
  auto v = json::parse(text);
  if (!v) throw std::runtime_error("bad fixture: " + v.error().to_string() + ": " + std::string(text));
  return std::move(*v);
}

}  // namespace drova::provider::testing
