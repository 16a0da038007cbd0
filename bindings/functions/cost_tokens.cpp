/*
 * Exposes pricing and token counting to Python as four module functions. Each wrapper declares its
 * parameter names, lets `take_arguments` bind and convert them into locals, calls the core
 * function and turns the result into a Python object through `cost_object` or `count_object`. For
 * a chat request, `message_texts` first reduces the messages to views of the strings that count.
 * No state is kept here between calls; the views borrow from the converted request, which lives
 * until the count is done.
 */
#include "bindings/functions/cost_tokens.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "bindings/classes/chat_request.h"
#include "bindings/pyapi/args.h"
#include "bindings/pyapi/convert.h"
#include "bindings/pyapi/entry.h"
#include "core/cost/pricing.h"
#include "core/error/llm_error.h"
#include "core/tokens/token_counter.h"

namespace drova::bindings {
namespace {

using pyapi::Ref;

// The fold over `&&` runs left to right and stops at the first failure: if argument 0 does not
// convert, argument 1 is not tried and its output keeps its old value.
template <std::size_t... I, typename... T>
bool convert_in_order(const pyapi::ParamList& params, std::span<Ref> slots, std::index_sequence<I...>, T&... out) {
  return (pyapi::convert_argument(params.names[I], slots[I], out) && ...);
}

// Binds the call's arguments to `params` (every parameter required) and converts
// them, in parameter order, into `out...`; false with the first error set.
template <typename... T>
bool take_arguments(const pyapi::ParamList& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    T&... out) {
  // One slot per output, so the number of outputs must equal the count in `params`, and their
  // order must match its names. Swapping two `uint64_t` outputs would still compile and silently
  // exchange the values.
  std::array<Ref, sizeof...(T)> slots;
  if (!pyapi::bind_arguments(params, args, nargs, kwnames, slots)) return false;
  return convert_in_order(params, slots, std::index_sequence_for<T...>{}, out...);
}

// Tests presence, not value: a cost of 0.0 becomes a float, and only a missing cost becomes None.
PyObject* cost_object(std::optional<double> cost) {
  return cost ? PyFloat_FromDouble(*cost) : pyapi::none().release();
}

PyObject* count_object(const Result<std::size_t>& count) {
  if (!count) {
    pyapi::raise(PyExc_RuntimeError, llm_error_to_string(count.error()));
    return nullptr;
  }
  return PyLong_FromSize_t(*count);
}

PyObject* completion_cost(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    static const char* const names[] = {"model", "prompt_tokens", "completion_tokens"};
    static const pyapi::ParamList params{nullptr, "completion_cost", names, 3};
    std::string model;
    std::uint64_t prompt_tokens = 0, completion_tokens = 0;
    if (!take_arguments(params, args, nargs, kwnames, model, prompt_tokens, completion_tokens)) return nullptr;
    return cost_object(cost::completion_cost(model, prompt_tokens, completion_tokens));
  });
}

PyObject* completion_cost_with_cache(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    static const char* const names[] = {"model", "prompt_tokens", "cached_tokens", "completion_tokens"};
    static const pyapi::ParamList params{nullptr, "completion_cost_with_cache", names, 4};
    std::string model;
    std::uint64_t prompt_tokens = 0, cached_tokens = 0, completion_tokens = 0;
    if (!take_arguments(params, args, nargs, kwnames, model, prompt_tokens, cached_tokens, completion_tokens)) {
      return nullptr;
    }
    return cost_object(cost::completion_cost_with_cache(model, prompt_tokens, cached_tokens, completion_tokens));
  });
}

PyObject* count_tokens(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    static const char* const names[] = {"model", "text"};
    static const pyapi::ParamList params{nullptr, "count_tokens", names, 2};
    std::string model, text;
    if (!take_arguments(params, args, nargs, kwnames, model, text)) return nullptr;
    return count_object(tokens::count_text_tokens(model, text));
  });
}

// The request's own model and its free-JSON fields play no part in the count,
// so the copied value is counted as it is, without parsing those fields.
PyObject* count_request_tokens(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return pyapi::guarded([&]() -> PyObject* {
    static const char* const names[] = {"model", "req"};
    static const pyapi::ParamList params{nullptr, "count_request_tokens", names, 2};
    std::string model;
    // The local string `model` does not hide the namespace here, because a name before `::` is
    // looked up among namespaces, types and templates only.
    model::ChatCompletionRequest request;
    if (!take_arguments(params, args, nargs, kwnames, model, request)) return nullptr;
    // The views point into `request`, so it has to stay alive and unchanged until the count is
    // done.
    const std::vector<tokens::MessageTexts> texts = message_texts(request.messages);
    return count_object(tokens::count_chat_request_tokens(model, texts));
  });
}

// Parts that are not text are skipped, so a message with only such parts gives an empty list,
// whereas plain text always gives one entry.
std::vector<std::string_view> texts_of(const model::UserContent& content) {
  if (const auto* text = std::get_if<std::string>(&content)) return {*text};
  std::vector<std::string_view> out;
  for (const model::ContentPart& part : std::get<std::vector<model::ContentPart>>(content)) {
    if (const auto* text = std::get_if<model::TextPart>(&part)) out.push_back(text->text);
  }
  return out;
}

// Content takes precedence: with content and two tool calls the result has one entry, without
// content it has two, the arguments of each call, and with neither it is empty.
std::vector<std::string_view> texts_of(const model::AssistantMessage& message) {
  if (message.content) return {*message.content};
  std::vector<std::string_view> out;
  if (message.tool_calls) {
    for (const model::ToolCall& call : *message.tool_calls) out.push_back(call.function.arguments);
  }
  return out;
}

// These flags must agree with the wrappers' signature of argument array, count and keyword names,
// since the interpreter picks the calling convention from them.
constexpr int kCallingForm = METH_FASTCALL | METH_KEYWORDS;

// The first docstring line, closed by `--` and a blank line, is what Python reads as the
// signature; nothing follows it, so the visible docstring is empty.
PyMethodDef completion_cost_definition = {
    "completion_cost", pyapi::method_pointer(&completion_cost), kCallingForm,
    "completion_cost(model, prompt_tokens, completion_tokens)\n--\n\n"};
PyMethodDef completion_cost_with_cache_definition = {
    "completion_cost_with_cache", pyapi::method_pointer(&completion_cost_with_cache), kCallingForm,
    "completion_cost_with_cache(model, prompt_tokens, cached_tokens, completion_tokens)\n--\n\n"};
PyMethodDef count_tokens_definition = {"count_tokens", pyapi::method_pointer(&count_tokens), kCallingForm,
                                       "count_tokens(model, text)\n--\n\n"};
PyMethodDef count_request_tokens_definition = {"count_request_tokens", pyapi::method_pointer(&count_request_tokens),
                                               kCallingForm, "count_request_tokens(model, req)\n--\n\n"};

}  // namespace

PyMethodDef* completion_cost_function() { return &completion_cost_definition; }
PyMethodDef* completion_cost_with_cache_function() { return &completion_cost_with_cache_definition; }
PyMethodDef* count_tokens_function() { return &count_tokens_definition; }
PyMethodDef* count_request_tokens_function() { return &count_request_tokens_definition; }

std::vector<tokens::MessageTexts> message_texts(std::span<const model::Message> messages) {
  std::vector<tokens::MessageTexts> out;
  out.reserve(messages.size());
  for (const model::Message& message : messages) {
    out.push_back({std::visit(
        [](const auto& m) -> std::vector<std::string_view> {
          using M = std::decay_t<decltype(m)>;
          // Only the branch for the current type is compiled. A new message type falls into the
          // last one, which needs a `content` that converts to a string view.
          if constexpr (std::is_same_v<M, model::UserMessage>) {
            return texts_of(m.content);
          } else if constexpr (std::is_same_v<M, model::AssistantMessage>) {
            return texts_of(m);
          } else {
            return {m.content};
          }
        },
        static_cast<const model::Message::variant&>(message))});
  }
  return out;
}

}  // namespace drova::bindings
