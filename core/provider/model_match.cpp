/*
 * Tests and cuts model-name prefixes without allocating, so a returned view is valid only as long
 * as the model's characters.
 */
#include "core/provider/model_match.h"

namespace drova::provider {

bool any_prefix_matches(std::string_view model, const std::vector<std::string>& prefixes) {
  for (const std::string& p : prefixes)
    if (model.starts_with(p)) return true;
  return false;
}

std::string_view strip_fixed_prefix(std::string_view model, std::string_view prefix) {
  if (model.starts_with(prefix)) model.remove_prefix(prefix.size());
  return model;
}

std::string_view strip_routing_prefix(std::string_view model, std::string_view name) {
  // The size test comes first to keep model[name.size()] in range.
  if (model.size() <= name.size() || !model.starts_with(name) || model[name.size()] != '/') return model;
  return model.substr(name.size() + 1);
}

}  // namespace drova::provider
