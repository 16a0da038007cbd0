// The request-method frame: every awaitable method of a client class is one row.
//
// A row names the method, its parameter and its task:
//
//   ClientMethod<Holder, "embed", "req", &embed_task>::definition()
//
// where `embed_task` is `asio::awaitable<Result<Out>> (Handle, Arg)` (or
// `(Handle)` for a method without arguments, whose parameter name is "").
// The argument's C++ type picks its conversion (convert.h): a declared request
// class is checked and deep-copied, std::string takes a str, and
// std::optional<Q> makes the parameter "name=None" (omitted or None: absent).
// A request type that needs more at the call (a check that can refuse it)
// specialises `MethodArgument`.
// The result becomes a new object of Out's class, or goes through the row's
// optional fifth argument, a function `pyapi::Ref (Out&&)`: `&bytes_result`
// for an answer's bytes, or a converter of its own.
//
// The call, on the calling thread with the interpreter lock held:
//   1. bind the arguments ("Holder.method()" in the binding layer's errors);
//   2. check the class of self and that this is its owning thread (else the
//      panic exception "<unsendable_name> is unsendable, but sent to another
//      thread"), holding a shared borrow for the call;
//   3. convert the argument ("argument 'req': ..." on a TypeError);
//   4. copy the client handle, create the task coroutine (not started);
//   5. hand it to the bridge (bridge.h), which needs a running loop and
//      returns the future.
// A failure at any step releases what the earlier steps took and sends
// nothing.
//
// The holder class is a record class without fields whose value is a
// BoundHandle; its declaration names the class and `unsendable_name`.
//
// Thread-safety: the generated functions are called by the interpreter with
// its lock held.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "bindings/client/bridge.h"
#include "bindings/client/stream.h"
#include "bindings/client/thread_bound.h"
#include "bindings/pyapi/classes.h"

namespace drova::bindings {

// A string literal as a template argument.
template <std::size_t N>
struct FixedName {
  char text[N]{};
  constexpr FixedName(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT: implicit by design
  constexpr bool empty() const { return N <= 1; }
};

// How a method's argument is taken from Python: the argument rule of the
// binding layer, then (specialisations) whatever the type needs checked before
// anything is sent. False with the Python error set.
template <typename A>
struct MethodArgument {
  static bool convert(const char* param, pyapi::Borrowed object, A& out) {
    return pyapi::convert_argument(param, object, out);
  }
};

// The result conversion of an operation that yields the answer's bytes
// (speech, file content): a bytes object of the same length and content.
inline pyapi::Ref bytes_result(std::string&& body) {
  return pyapi::Ref::steal(PyBytes_FromStringAndSize(body.data(), static_cast<Py_ssize_t>(body.size())));
}

namespace detail {

template <typename F>
struct TaskTraits;

template <typename Out, typename Handle>
struct TaskTraits<asio::awaitable<Result<Out>> (*)(Handle)> {
  using Result = Out;
  using HandleType = Handle;
  using Argument = void;
};

template <typename Out, typename Handle, typename Arg>
struct TaskTraits<asio::awaitable<Result<Out>> (*)(Handle, Arg)> {
  using Result = Out;
  using HandleType = Handle;
  using Argument = Arg;
};

template <typename F>
struct OpenTraits;

template <typename Chunk, typename Handle, typename Arg>
struct OpenTraits<asio::awaitable<Result<std::unique_ptr<http::ItemStream<Chunk>>>> (*)(Handle, Arg)> {
  using ChunkType = Chunk;
  using Argument = Arg;
};

template <typename T>
inline constexpr bool is_optional_argument = false;
template <typename T>
inline constexpr bool is_optional_argument<std::optional<T>> = true;

// The default result conversion: a new object of the result's class.
struct WrapRecord {
  template <typename Out>
  pyapi::Ref operator()(Out&& value) const {
    return pyapi::create_object<std::remove_cvref_t<Out>>(std::forward<Out>(value));
  }
};

template <auto Function>
struct WrapWith {
  template <typename Out>
  pyapi::Ref operator()(Out&& value) const {
    return Function(std::forward<Out>(value));
  }
};

// Step 2: the holder's value for the length of the call, or null with the
// error set (wrong class, or the panic exception for a foreign thread).
template <typename Holder>
const Holder* borrow_holder(PyObject* self, pyapi::SharedBorrow& borrow) {
  auto* instance = pyapi::downcast<Holder>(self);
  if (instance == nullptr) return nullptr;
  if (!instance->value().on_owner_thread()) {
    pyapi::raise_panic(std::string(pyapi::PyClass<Holder>::unsendable_name) +
                       " is unsendable, but sent to another thread");
    return nullptr;
  }
  if (!borrow.acquire(instance)) return nullptr;
  return &instance->value();
}

}  // namespace detail

template <typename Holder, FixedName Method, FixedName Param, auto Task, auto Wrap = nullptr>
struct ClientMethod {
  using Traits = detail::TaskTraits<decltype(Task)>;
  using Argument = typename Traits::Argument;
  using Out = typename Traits::Result;
  static constexpr bool takes_argument = !std::is_void_v<Argument>;
  static_assert(takes_argument != Param.empty(), "a method with an argument names its parameter, and only then");

  static auto wrap() {
    if constexpr (std::is_same_v<decltype(Wrap), std::nullptr_t>) return detail::WrapRecord{};
    else return detail::WrapWith<Wrap>{};
  }

  // The method with its argument (METH_FASTCALL | METH_KEYWORDS).
  static PyObject* call(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return pyapi::guarded([&]() -> PyObject* {
      if constexpr (takes_argument) {
        static const char* const names[] = {Param.text};
        static const pyapi::ParamList params{pyapi::PyClass<Holder>::name, Method.text, names,
                                             detail::is_optional_argument<Argument> ? 0u : 1u};
        std::array<pyapi::Ref, 1> slots;
        if (!pyapi::bind_arguments(params, args, nargs, kwnames, slots)) return nullptr;
        pyapi::SharedBorrow borrow;
        const Holder* holder = detail::borrow_holder<Holder>(self, borrow);
        if (holder == nullptr) return nullptr;
        Argument argument{};
        if (slots[0] && !MethodArgument<Argument>::convert(Param.text, slots[0], argument)) return nullptr;
        return start_call<Out>(TaskPlacement<typename Holder::HandleType>::strand(holder->handle),
                               Task(holder->handle, std::move(argument)), wrap())
            .release();
      } else {
        return nullptr;
      }
    });
  }

  // The method without arguments (METH_NOARGS).
  static PyObject* call_noargs(PyObject* self, PyObject*) noexcept {
    return pyapi::guarded([&]() -> PyObject* {
      if constexpr (!takes_argument) {
        pyapi::SharedBorrow borrow;
        const Holder* holder = detail::borrow_holder<Holder>(self, borrow);
        if (holder == nullptr) return nullptr;
        return start_call<Out>(TaskPlacement<typename Holder::HandleType>::strand(holder->handle), Task(holder->handle),
                               wrap())
            .release();
      } else {
        return nullptr;
      }
    });
  }

  // The method table entry; its docstring is the text signature alone.
  static PyMethodDef definition() {
    if constexpr (takes_argument) {
      std::string params = std::string("($self, ") + Param.text +
                           (detail::is_optional_argument<Argument> ? "=None)" : ")");
      return PyMethodDef{Method.text, pyapi::method_pointer(&call), METH_FASTCALL | METH_KEYWORDS,
                         pyapi::signature_doc(Method.text, params)};
    } else {
      return PyMethodDef{Method.text, &call_noargs, METH_NOARGS, pyapi::signature_doc(Method.text, "($self)")};
    }
  }
};

// A streaming method: steps 1 to 4 of the frame, then the pump is started and
// the iterator returned at once (no running loop needed). `Open` is
// `asio::awaitable<Result<std::unique_ptr<http::ItemStream<Chunk>>>> (Handle, Arg)`;
// the pump keeps its own reference to the client until the stream ends.
template <typename Holder, FixedName Method, FixedName Param, auto Open>
struct ClientStreamMethod {
  using Traits = detail::OpenTraits<decltype(Open)>;
  using Argument = typename Traits::Argument;
  using Chunk = typename Traits::ChunkType;

  static PyObject* call(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return pyapi::guarded([&]() -> PyObject* {
      static const char* const names[] = {Param.text};
      static const pyapi::ParamList params{pyapi::PyClass<Holder>::name, Method.text, names, 1};
      std::array<pyapi::Ref, 1> slots;
      if (!pyapi::bind_arguments(params, args, nargs, kwnames, slots)) return nullptr;
      pyapi::SharedBorrow borrow;
      const Holder* holder = detail::borrow_holder<Holder>(self, borrow);
      if (holder == nullptr) return nullptr;
      Argument argument{};
      if (!MethodArgument<Argument>::convert(Param.text, slots[0], argument)) return nullptr;
      return start_stream<Chunk>(TaskPlacement<typename Holder::HandleType>::strand(holder->handle),
                                 Open(holder->handle, std::move(argument)), holder->handle)
          .release();
    });
  }

  static PyMethodDef definition() {
    return PyMethodDef{Method.text, pyapi::method_pointer(&call), METH_FASTCALL | METH_KEYWORDS,
                       pyapi::signature_doc(Method.text, std::string("($self, ") + Param.text + ")")};
  }
};

}  // namespace drova::bindings
