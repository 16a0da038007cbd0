/*
 * Turns the provider JSON linked into the binary into one registry shared by the whole process.
 * `parse` decodes text into entries and a name set, or into an empty registry that carries the
 * error. `embedded` runs it once inside a function-local static and then publishes the address in
 * `g_loaded`, which `embedded_if_loaded` reads without ever starting a parse.
 */
#include "core/provider/registry.h"

#include <atomic>

#include "core/json/record.h"

extern "C" const unsigned char drova_embedded_providers_json[];
extern "C" const unsigned long long drova_embedded_providers_json_size;

namespace drova::provider {

namespace {

struct RegistryFile {
  std::vector<std::string> complex_providers;
  std::vector<model::ProviderConfig> providers;
};
constexpr auto json_record(const RegistryFile*) {
  return json::record<RegistryFile>("ProviderRegistry",
                                    json::field(&RegistryFile::complex_providers, "complex_providers"),
                                    json::field(&RegistryFile::providers, "providers"));
}

// Null until a call to `embedded` has finished the parse; afterwards it holds the address of the
// static there.
std::atomic<const ProviderRegistry*> g_loaded{nullptr};

}  // namespace

ProviderRegistry ProviderRegistry::parse(std::string_view text) {
  ProviderRegistry out;
  auto file = json::decode_text<RegistryFile>(text, json::Family::Core);
  if (!file) {
    out.error_ = "embedded schemas/providers.json is invalid: " + file.error().to_string();
    return out;
  }
  out.providers_ = std::move(file->providers);
  // A name listed twice is kept once, since the target is a set.
  for (std::string& name : file->complex_providers) out.complex_.insert(std::move(name));
  return out;
}

const ProviderRegistry& ProviderRegistry::embedded() {
  static const ProviderRegistry kRegistry = [] {
    ProviderRegistry r = parse(std::string_view(reinterpret_cast<const char*>(drova_embedded_providers_json),
                                                static_cast<std::size_t>(drova_embedded_providers_json_size)));
    return r;
  }();
  // Runs on every call but stores the same address; release pairs with the acquire load, so a
  // reader that sees the pointer also sees the finished registry.
  g_loaded.store(&kRegistry, std::memory_order_release);
  return kRegistry;
}

const ProviderRegistry* ProviderRegistry::embedded_if_loaded() { return g_loaded.load(std::memory_order_acquire); }

}  // namespace drova::provider
