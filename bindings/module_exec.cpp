#include "bindings/module_exec.h"

#include "bindings/classes/batches.h"
#include "bindings/classes/chat_request.h"
#include "bindings/classes/embeddings.h"
#include "bindings/classes/files.h"
#include "bindings/classes/stream.h"
#include "bindings/client/default_client.h"
#include "bindings/error_info.h"
#include "bindings/exceptions.h"
#include "bindings/functions/cost_tokens.h"
#include "bindings/pyapi/entry.h"
#include "bindings/pyapi/module.h"

namespace drova::bindings {
namespace {

using pyapi::Borrowed;

PyObject* init_async_runtime(PyObject*, PyObject*) noexcept {
  // The runtime is created by the first task that needs it, never at import.
  return pyapi::none().release();
}

PyMethodDef init_async_runtime_definition = {
    "init_async_runtime", &init_async_runtime, METH_NOARGS, "init_async_runtime()\n--\n\n"};

using AddFn = bool (*)(Borrowed module);

// One row per name the module exports, in `__all__` order. A row whose `add`
// is null belongs to a class or function that is not declared yet: it is
// skipped until its declaration replaces the null with `&add_class<T>` (T the
// C++ value type of the class) or `&add_function<&f>` (f returning the
// function's PyMethodDef, which has static storage).
struct Registration {
  const char* name;
  AddFn add;
};

template <pyapi::Declared T>
bool add_class(Borrowed module) {
  return pyapi::add_class<T>(module);
}

template <PyMethodDef* (*Definition)()>
bool add_function(Borrowed module) {
  return pyapi::add_function(module, Definition());
}

template <ExceptionClass Cls>
bool add_exception(Borrowed module) {
  return add_exception_class(module, Cls);
}

PyMethodDef* init_async_runtime_function() { return &init_async_runtime_definition; }

constexpr Registration kRegistrations[] = {
    {"init_async_runtime", &add_function<&init_async_runtime_function>},
    // The first classes, then the data, configuration, enumeration and union classes.
    {"SystemMessage", &add_class<model::SystemMessage>},
    {"UserMessage", &add_class<model::UserMessage>},
    {"ImageUrl", &add_class<model::ImageUrl>},
    {"DocumentContent", &add_class<model::DocumentContent>},
    {"AudioContent", &add_class<model::AudioContent>},
    {"AssistantMessage", &add_class<model::AssistantMessage>},
    {"ToolMessage", &add_class<model::ToolMessage>},
    {"DeveloperMessage", &add_class<model::DeveloperMessage>},
    {"FunctionMessage", &add_class<model::FunctionMessage>},
    {"ChatCompletionTool", &add_class<model::ChatCompletionTool>},
    {"FunctionDefinition", &add_class<model::FunctionDefinition>},
    {"ToolCall", &add_class<model::ToolCall>},
    {"FunctionCall", &add_class<model::FunctionCall>},
    {"SpecificToolChoice", &add_class<model::SpecificToolChoice>},
    {"SpecificFunction", &add_class<model::SpecificFunction>},
    {"JsonSchemaFormat", &add_class<model::JsonSchemaFormat>},
    {"Usage", &add_class<model::Usage>},
    {"PromptTokensDetails", &add_class<model::PromptTokensDetails>},
    {"ChatCompletionRequest", &add_class<model::ChatCompletionRequest>},
    {"StreamOptions", &add_class<model::StreamOptions>},
    {"ChatCompletionResponse", &add_class<model::ChatCompletionResponse>},
    {"Choice", &add_class<model::Choice>},
    {"ChatCompletionChunk", &add_class<model::ChatCompletionChunk>},
    {"StreamChoice", &add_class<model::StreamChoice>},
    {"StreamDelta", &add_class<model::StreamDelta>},
    {"StreamToolCall", &add_class<model::StreamToolCall>},
    {"StreamFunctionCall", &add_class<model::StreamFunctionCall>},
    {"EmbeddingRequest", &add_class<model::EmbeddingRequest>},
    {"EmbeddingResponse", &add_class<model::EmbeddingResponse>},
    {"EmbeddingObject", &add_class<model::EmbeddingObject>},
    {"CreateImageRequest", nullptr},
    {"ImagesResponse", nullptr},
    {"Image", nullptr},
    {"CreateSpeechRequest", nullptr},
    {"CreateTranscriptionRequest", nullptr},
    {"TranscriptionResponse", nullptr},
    {"TranscriptionSegment", nullptr},
    {"ModerationRequest", nullptr},
    {"ModerationResponse", nullptr},
    {"ModerationResult", nullptr},
    {"ModerationCategories", nullptr},
    {"ModerationCategoryScores", nullptr},
    {"RerankRequest", nullptr},
    {"RerankResponse", nullptr},
    {"RerankResult", nullptr},
    {"RerankResultDocument", nullptr},
    {"SearchRequest", nullptr},
    {"SearchResponse", nullptr},
    {"SearchResult", nullptr},
    {"OcrRequest", nullptr},
    {"OcrResponse", nullptr},
    {"OcrPage", nullptr},
    {"OcrImage", nullptr},
    {"PageDimensions", nullptr},
    {"ModelsListResponse", nullptr},
    {"ModelObject", nullptr},
    {"CreateFileRequest", nullptr},
    {"FileObject", &add_class<model::FileObject>},
    {"FileListResponse", nullptr},
    {"FileListQuery", nullptr},
    {"DeleteResponse", nullptr},
    {"CreateBatchRequest", nullptr},
    {"BatchObject", nullptr},
    {"BatchRequestCounts", nullptr},
    {"BatchListResponse", nullptr},
    {"BatchListQuery", nullptr},
    {"CreateResponseRequest", nullptr},
    {"ResponseTool", nullptr},
    {"ResponseObject", nullptr},
    {"ResponseOutputItem", nullptr},
    {"ResponseUsage", nullptr},
    {"DefaultClient", &add_class<ClientValue>},
    {"CustomProviderConfig", nullptr},
    {"ProviderConfig", nullptr},
    {"AuthConfig", nullptr},
    {"BudgetConfig", nullptr},
    {"CacheConfig", nullptr},
    {"RateLimitConfig", nullptr},
    {"Message", &add_class<model::Message>},
    {"UserContent", &add_class<model::UserContent>},
    {"ContentPart", &add_class<model::ContentPart>},
    {"ImageDetail", &add_class<model::ImageDetail>},
    {"ToolType", &add_class<model::ToolType>},
    {"ToolChoice", &add_class<model::ToolChoice>},
    {"ToolChoiceMode", &add_class<model::ToolChoiceMode>},
    {"ResponseFormat", &add_class<model::ResponseFormat>},
    {"StopSequence", &add_class<model::StopSequence>},
    {"FinishReason", &add_class<model::FinishReason>},
    {"ReasoningEffort", &add_class<model::ReasoningEffort>},
    {"EmbeddingFormat", &add_class<model::EmbeddingFormat>},
    {"EmbeddingInput", &add_class<model::EmbeddingInput>},
    {"ModerationInput", nullptr},
    {"RerankDocument", nullptr},
    {"OcrDocument", nullptr},
    {"FilePurpose", nullptr},
    {"BatchStatus", &add_class<model::BatchStatus>},
    {"AuthHeaderFormat", nullptr},
    {"AuthType", nullptr},
    {"Enforcement", nullptr},
    {"CacheBackend", nullptr},
    // Module functions.
    {"create_client", &add_function<&create_client_function>},
    {"create_client_from_json", &add_function<&create_client_from_json_function>},
    {"register_custom_provider", nullptr},
    {"unregister_custom_provider", nullptr},
    {"all_providers", nullptr},
    {"complex_provider_names", nullptr},
    {"completion_cost", &add_function<&completion_cost_function>},
    {"completion_cost_with_cache", &add_function<&completion_cost_with_cache_function>},
    {"count_tokens", &add_function<&count_tokens_function>},
    {"count_request_tokens", &add_function<&count_request_tokens_function>},
    {"ensure_crypto_provider", &add_function<&ensure_crypto_provider_function>},
    // Exception classes.
    {"AuthenticationError", &add_exception<ExceptionClass::Authentication>},
    {"RateLimitedError", &add_exception<ExceptionClass::RateLimited>},
    {"BadRequestError", &add_exception<ExceptionClass::BadRequest>},
    {"ContextWindowExceededError", &add_exception<ExceptionClass::ContextWindowExceeded>},
    {"ContentPolicyError", &add_exception<ExceptionClass::ContentPolicy>},
    {"NotFoundError", &add_exception<ExceptionClass::NotFound>},
    {"ServerError", &add_exception<ExceptionClass::Server>},
    {"ServiceUnavailableError", &add_exception<ExceptionClass::ServiceUnavailable>},
    {"DrovaLlmTimeoutError", &add_exception<ExceptionClass::Timeout>},
    {"StreamingError", &add_exception<ExceptionClass::Streaming>},
    {"EndpointNotSupportedError", &add_exception<ExceptionClass::EndpointNotSupported>},
    {"InvalidHeaderError", &add_exception<ExceptionClass::InvalidHeader>},
    {"SerializationError", &add_exception<ExceptionClass::Serialization>},
    {"BudgetExceededError", &add_exception<ExceptionClass::BudgetExceeded>},
    {"HookRejectedError", &add_exception<ExceptionClass::HookRejected>},
    {"InternalError", &add_exception<ExceptionClass::Internal>},
    {"DrovaLlmError", &add_exception<ExceptionClass::Network>},
    // Error information, last.
    {"DrovaLlmErrorInfo", &add_class<ErrorInfo>},
    {"drova_llm_error_info", &add_function<&error_info_function>},
};

}  // namespace

int module_exec(PyObject* module) {
  return pyapi::guarded([&]() -> int {
    if (!PyModule_Check(module)) {
      pyapi::raise_conversion_error(module, "module");
      return -1;
    }
    for (const Registration& row : kRegistrations) {
      if (row.add != nullptr && !row.add(module)) return -1;
    }
    return 0;
  });
}

}  // namespace drova::bindings
