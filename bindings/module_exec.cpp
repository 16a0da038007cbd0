/*
 * Fills a newly created module object with the classes, functions and exception classes Python
 * imports from it. Registration is driven by a constant table: each row pairs an exported name
 * with a pointer to an instance of one of three small function templates, whose template argument
 * fixes what is added. `module_exec` walks the table once from top to bottom and stops at the
 * first row that fails, leaving that row's Python exception set for the interpreter. The table
 * itself is never modified, and the type objects and method definitions reached through it live as
 * long as the process.
 */
#include "bindings/module_exec.h"

#include "bindings/classes/audio.h"
#include "bindings/classes/batches.h"
#include "bindings/classes/chat_request.h"
#include "bindings/classes/embeddings.h"
#include "bindings/classes/files.h"
#include "bindings/classes/images.h"
#include "bindings/classes/models.h"
#include "bindings/classes/moderation.h"
#include "bindings/classes/ocr.h"
#include "bindings/classes/policy.h"
#include "bindings/classes/provider_config.h"
#include "bindings/classes/rerank.h"
#include "bindings/classes/responses.h"
#include "bindings/classes/search.h"
#include "bindings/classes/stream.h"
#include "bindings/client/default_client.h"
#include "bindings/error_info.h"
#include "bindings/exceptions.h"
#include "bindings/functions/cost_tokens.h"
#include "bindings/functions/providers.h"
#include "bindings/pyapi/entry.h"
#include "bindings/pyapi/module.h"

namespace drova::bindings {
namespace {

using pyapi::Borrowed;

// METH_NOARGS makes the interpreter reject arguments before this runs, so both parameters can be
// ignored. `release` gives up ownership of the None reference to the caller, as a C function
// called by the interpreter must. Calling this once, many times or not at all makes no difference
// to later work.
PyObject* init_async_runtime(PyObject*, PyObject*) noexcept {
  // The runtime is created by the first task that needs it, never at import.
  return pyapi::none().release();
}

// Needs static storage because the function object built from it keeps a pointer to this struct
// instead of a copy. The docstring holds only the signature form CPython recognises: the text
// before the "--" line becomes `__text_signature__`, here "()", and nothing is left over as
// documentation.
PyMethodDef init_async_runtime_definition = {
    "init_async_runtime", &init_async_runtime, METH_NOARGS, "init_async_runtime()\n--\n\n"};

using AddFn = bool (*)(Borrowed module);

// One row per name the module exports, in `__all__` order. A row whose `add`
// is null belongs to a class or function that is not declared yet: it is
// skipped until its declaration replaces the null with `&add_class<T>` (T the
// C++ value type of the class) or `&add_function<&f>` (f returning the
// function's PyMethodDef, which has static storage).
struct Registration {
  // The loop in `module_exec` passes `add` only the module, so changing this string alone does not
  // rename anything in Python. The class declaration or the PyMethodDef has to change with it.
  const char* name;
  // Returns false with a Python exception already set when the entry could not be added;
  // `module_exec` relies on this and sets none itself.
  AddFn add;
};

// Turns a C++ value type into a plain function pointer that fits a table row. The `Declared`
// constraint rejects at compile time a type whose `PyClass<T>` has no `name` or `kind`, so a row
// for a class whose declaration is not included fails to build instead of failing at import.
template <pyapi::Declared T>
bool add_class(Borrowed module) {
  return pyapi::add_class<T>(module);
}

// Takes the address of the accessor, which is a constant expression, so the table can be constexpr
// even though the PyMethodDef is defined in another source file. The accessor itself is called
// only when the row runs during import.
template <PyMethodDef* (*Definition)()>
bool add_function(Borrowed module) {
  return pyapi::add_function(module, Definition());
}

// The enumerator, not the row's string, selects the exception class, and the two need not look
// alike: the "DrovaLlmTimeoutError" row uses `Timeout`, and "DrovaLlmError" uses `Network`.
template <ExceptionClass Cls>
bool add_exception(Borrowed module) {
  return add_exception_class(module, Cls);
}

// Gives the local definition the same accessor shape as the functions declared in other headers,
// so that `add_function` can take it as a template argument.
PyMethodDef* init_async_runtime_function() { return &init_async_runtime_definition; }

// Row order is execution order, so moving a row changes when its class or function is registered
// during import. The C++ type may be named differently from the Python class: "CreateBatchRequest"
// is added from `model::ClassCreateBatchRequest` and "DefaultClient" from `ClientValue`. Being
// constexpr, the table needs no constructor to run when the library is loaded.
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
    {"CreateImageRequest", &add_class<model::CreateImageRequest>},
    {"ImagesResponse", &add_class<model::ImagesResponse>},
    {"Image", &add_class<model::Image>},
    {"CreateSpeechRequest", &add_class<model::CreateSpeechRequest>},
    {"CreateTranscriptionRequest", &add_class<model::CreateTranscriptionRequest>},
    {"TranscriptionResponse", &add_class<model::TranscriptionResponse>},
    {"TranscriptionSegment", &add_class<model::TranscriptionSegment>},
    {"ModerationRequest", &add_class<model::ModerationRequest>},
    {"ModerationResponse", &add_class<model::ModerationResponse>},
    {"ModerationResult", &add_class<model::ModerationResult>},
    {"ModerationCategories", &add_class<model::ModerationCategories>},
    {"ModerationCategoryScores", &add_class<model::ModerationCategoryScores>},
    {"RerankRequest", &add_class<model::RerankRequest>},
    {"RerankResponse", &add_class<model::RerankResponse>},
    {"RerankResult", &add_class<model::RerankResult>},
    {"RerankResultDocument", &add_class<model::RerankResultDocument>},
    {"SearchRequest", &add_class<model::SearchRequest>},
    {"SearchResponse", &add_class<model::SearchResponse>},
    {"SearchResult", &add_class<model::SearchResult>},
    {"OcrRequest", &add_class<model::OcrRequest>},
    {"OcrResponse", &add_class<model::OcrResponse>},
    {"OcrPage", &add_class<model::OcrPage>},
    {"OcrImage", &add_class<model::OcrImage>},
    {"PageDimensions", &add_class<model::PageDimensions>},
    {"ModelsListResponse", &add_class<model::ModelsListResponse>},
    {"ModelObject", &add_class<model::ModelObject>},
    {"CreateFileRequest", &add_class<model::CreateFileRequest>},
    {"FileObject", &add_class<model::FileObject>},
    {"FileListResponse", &add_class<model::FileListResponse>},
    {"FileListQuery", &add_class<model::FileListQuery>},
    {"DeleteResponse", &add_class<model::DeleteResponse>},
    {"CreateBatchRequest", &add_class<model::ClassCreateBatchRequest>},
    {"BatchObject", &add_class<model::ClassBatchObject>},
    {"BatchRequestCounts", &add_class<model::BatchRequestCounts>},
    {"BatchListResponse", &add_class<model::ClassBatchListResponse>},
    {"BatchListQuery", &add_class<model::BatchListQuery>},
    {"CreateResponseRequest", &add_class<model::ClassCreateResponseRequest>},
    {"ResponseTool", &add_class<model::ClassResponseTool>},
    {"ResponseObject", &add_class<model::ClassResponseObject>},
    {"ResponseOutputItem", &add_class<model::ClassResponseOutputItem>},
    {"ResponseUsage", &add_class<model::ResponseUsage>},
    {"DefaultClient", &add_class<ClientValue>},
    {"CustomProviderConfig", &add_class<model::CustomProviderConfig>},
    {"ProviderConfig", &add_class<model::ProviderConfig>},
    {"AuthConfig", &add_class<model::AuthConfig>},
    {"BudgetConfig", &add_class<model::BudgetConfig>},
    {"CacheConfig", &add_class<model::CacheConfig>},
    {"RateLimitConfig", &add_class<model::RateLimitConfig>},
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
    {"ModerationInput", &add_class<model::ModerationInput>},
    {"RerankDocument", &add_class<model::RerankDocument>},
    {"OcrDocument", &add_class<model::OcrDocument>},
    {"FilePurpose", &add_class<model::FilePurpose>},
    {"BatchStatus", &add_class<model::BatchStatus>},
    {"AuthHeaderFormat", &add_class<model::AuthHeaderFormat>},
    {"AuthType", &add_class<model::AuthType>},
    {"Enforcement", &add_class<model::Enforcement>},
    {"CacheBackend", &add_class<model::CacheBackend>},
    // Module functions.
    {"create_client", &add_function<&create_client_function>},
    {"create_client_from_json", &add_function<&create_client_from_json_function>},
    {"register_custom_provider", &add_function<&register_custom_provider_function>},
    {"unregister_custom_provider", &add_function<&unregister_custom_provider_function>},
    {"all_providers", &add_function<&all_providers_function>},
    {"complex_provider_names", &add_function<&complex_provider_names_function>},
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

// Runs as the module's Py_mod_exec slot. A failure part of the way through does not remove the
// rows already added; the import fails as a whole, because the interpreter treats -1 from the slot
// as an error. Type objects completed by then stay in their process-wide cells and can be used
// again by a later attempt.
int module_exec(PyObject* module) {
  return pyapi::guarded([&]() -> int {
    // The module definition has no Py_mod_create slot, so the interpreter itself passes a real
    // module here. The check covers a direct call with some other object, and it also accepts
    // instances of module subclasses.
    if (!PyModule_Check(module)) {
      pyapi::raise_conversion_error(module, "module");
      return -1;
    }
    for (const Registration& row : kRegistrations) {
      // The null test has to come first, since calling a null `add` would be undefined behaviour.
      // A null row is not an error: its name is simply absent from the module. The return leaves
      // the lambda, and its -1 then passes out through `guarded`.
      if (row.add != nullptr && !row.add(module)) return -1;
    }
    // The interpreter expects no exception to be pending alongside 0; otherwise it reports a
    // SystemError and the import fails.
    return 0;
  });
}

}  // namespace drova::bindings
