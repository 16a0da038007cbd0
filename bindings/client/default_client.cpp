#include "bindings/client/default_client.h"

#include "bindings/classes/chat_request.h"
#include "bindings/classes/chat_request_conversion.h"
#include "bindings/classes/chat_response.h"
#include "bindings/classes/embeddings.h"
#include "bindings/classes/stream.h"
#include "bindings/client/method_frame.h"
#include "core/client/endpoints.h"

namespace drova::bindings {

// A chat request whose free-JSON texts (extra_body, tool parameters) do not
// parse is refused at the call with ValueError naming the field, as the
// request classes' own conversion does; the client would otherwise leave
// those settings out of the request without a word.
template <>
struct MethodArgument<model::ChatCompletionRequest> {
  static bool convert(const char* param, pyapi::Borrowed object, model::ChatCompletionRequest& out) {
    if (!pyapi::convert_argument(param, object, out)) return false;
    auto fault = [&](std::string field, json::Error error) {
      pyapi::raise(PyExc_ValueError, ChatRequestConversionError{std::move(field), std::move(error)}.to_string());
      return false;
    };
    if (out.extra_body) {
      if (auto parsed = json::parse(*out.extra_body); !parsed) return fault("extra_body", std::move(parsed.error()));
    }
    if (out.tools) {
      for (std::size_t i = 0; i < out.tools->size(); ++i) {
        const auto& parameters = (*out.tools)[i].function.parameters;
        if (!parameters) continue;
        if (auto parsed = json::parse(*parameters); !parsed) {
          return fault("tools[" + std::to_string(i) + "].function.parameters", std::move(parsed.error()));
        }
      }
    }
    return true;
  }
};

}  // namespace drova::bindings

namespace drova::pyapi {

// The methods of DefaultClient, in the order of the class's method table. A
// row names the method, its parameter ("" for none) and the LlmClient
// operation it awaits (or a task body of the same shape); a fifth argument
// converts a result that is not a record (bytes).
std::span<const PyMethodDef> PyClass<bindings::ClientValue>::methods() {
  using bindings::ClientMethod;
  using bindings::ClientStreamMethod;
  using bindings::ClientValue;
  using client::LlmClient;
  static const PyMethodDef table[] = {
      ClientMethod<ClientValue, "chat", "req", &LlmClient::chat>::definition(),
      ClientStreamMethod<ClientValue, "chat_stream", "req", &LlmClient::chat_stream>::definition(),
      ClientMethod<ClientValue, "embed", "req", &LlmClient::embed>::definition(),
  };
  return table;
}

}  // namespace drova::pyapi
