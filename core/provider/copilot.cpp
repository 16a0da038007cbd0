/*
 * Builds the Copilot provider and works out its per-request headers by scanning the messages of
 * the chat body.
 */
#include "core/provider/copilot.h"

#include "core/provider/env.h"
#include "core/provider/model_match.h"

namespace drova::provider {

namespace {

bool has_image_part(const json::Value& content) {
  const json::Array* parts = content.as_array();
  // Plain string content has no parts, so it never counts as carrying an image.
  if (parts == nullptr) return false;
  for (const json::Value& part : *parts) {
    const json::Value* type = part.find("type");
    if (type != nullptr && type->as_string() != nullptr && *type->as_string() == "image_url") return true;
  }
  return false;
}

}  // namespace

// The static headers are built once and kept as a member because static_headers() hands out a
// reference to them.
GithubCopilotProvider::GithubCopilotProvider(std::string base_url)
    : base_url_(std::move(base_url)),
      static_headers_{{"Copilot-Integration-Id", "vscode-chat"}, {"Editor-Version", "drova-llm/0.1"}} {}

std::string_view GithubCopilotProvider::strip_model_prefix(std::string_view model) const {
  return strip_fixed_prefix(model, "github_copilot/");
}

HeaderList GithubCopilotProvider::request_headers(const json::Value& body) const {
  bool agent = false;
  bool vision = false;
  if (const json::Value* messages = body.find("messages"); messages != nullptr && messages->as_array() != nullptr) {
    for (const json::Value& m : *messages->as_array()) {
      const json::Value* role = m.find("role");
      // The flag is never cleared, so one such turn is enough: user, assistant, user gives
      // "agent".
      if (role != nullptr && role->as_string() != nullptr &&
          (*role->as_string() == "assistant" || *role->as_string() == "tool"))
        agent = true;
      if (const json::Value* content = m.find("content"); content != nullptr && has_image_part(*content)) vision = true;
    }
  }
  // X-Initiator is sent even when the body has no messages array; the vision header is left out,
  // not sent as "false", when no image was found.
  HeaderList out;
  out.emplace_back("X-Initiator", agent ? "agent" : "user");
  if (vision) out.emplace_back("Copilot-Vision-Request", "true");
  return out;
}

GithubCopilotProvider github_copilot_provider_from_env() {
  std::optional<std::string> base = read_env("GITHUB_COPILOT_API_BASE");
  if (base && !base->empty()) return GithubCopilotProvider(std::move(*base));
  return GithubCopilotProvider();
}

}  // namespace drova::provider
