// The frame of record classes: an immutable Python face of one C++ record.
//
// Declaration:
//
//   template <>
//   struct pyapi::PyClass<model::FileObject> : pyapi::Record<model::FileObject> {
//     static constexpr const char* name = "FileObject";
//     static constexpr auto fields = std::tuple{
//         pyapi::field(&model::FileObject::id, "id", "The file identifier."),
//         pyapi::field(&model::FileObject::bytes, "bytes", "Size of the file in bytes."),
//         pyapi::field(&model::FileObject::status, "status", "Processing status."),
//     };
//     static constexpr auto from_json = &model::decode_file_object;
//   };
//
// Each field names its member, its constructor parameter (also the attribute,
// unless `.read_as("tool_type")` gives the attribute another name) and the
// attribute's docstring. A `std::optional` member is the parameter "name=None";
// any other is "name=...", which keeps the record's own default member value
// when omitted; `.required()` makes it a bare required name (required
// parameters come first); `.none_gives_default()` makes a member that is not
// a std::optional the parameter "name=None", None keeping its default. The member's C++ type picks the conversion both ways
// (convert.h). The text signature docstring is made from the fields.
//
// `from_json` (optional) is a decoder callable with the text, a function or a
// lambda returning `std::expected<T, E>` with E `json::Error` (or `LlmError`);
// the error's text becomes the ValueError of the static method
// `from_json(json_str)`. Further optional
// members: `static T initial_value()` gives the values of omitted "=..."
// parameters where the class's defaults are not the record's own;
// `static T default_value()` adds the static method `default()`;
// `constructible = false` drops the constructor (the class then cannot be
// called and has no docstring); `borrow_tracked = true` makes every getter take
// a shared borrow; `static std::span<const PyMethodDef> methods()` and
// `static std::span<const PyType_Slot> slots()` add the class's own methods
// and special methods (their bodies use `guarded` and `record_value`).
//
// Thread-safety: needs the interpreter lock; objects are immutable and may be
// read from any Python thread.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bindings/pyapi/args.h"
#include "bindings/pyapi/class_object.h"
#include "bindings/pyapi/convert.h"
#include "bindings/pyapi/entry.h"
#include "bindings/pyapi/errors.h"
#include "core/error/llm_error.h"
#include "core/json/error.h"

namespace drova::pyapi {

enum class ParamKind : std::uint8_t {
  Required,   // "name"
  Defaulted,  // "name=...": omitted keeps the record's default
  Optional,   // "name=None": omitted or None leaves the field absent
};

template <typename T>
inline constexpr bool is_optional_v = false;
template <typename T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <typename R, typename M>
struct Field {
  using Record = R;
  using Member = M;

  M R::*member;
  const char* param;
  const char* attribute;
  const char* doc;
  ParamKind kind;
  bool none_keeps_default = false;

  constexpr Field required() const {
    Field f = *this;
    f.kind = ParamKind::Required;
    return f;
  }
  constexpr Field read_as(const char* attribute_name) const {
    Field f = *this;
    f.attribute = attribute_name;
    return f;
  }
  // "name=None" for a member that is always present: None, like omission,
  // keeps the member's default (a choice's empty message, say).
  constexpr Field none_gives_default() const {
    Field f = *this;
    f.kind = ParamKind::Optional;
    f.none_keeps_default = true;
    return f;
  }
};

// A field whose parameter and attribute are both `name`; `doc` may be null.
template <typename R, typename M>
constexpr Field<R, M> field(M R::*member, const char* name, const char* doc) {
  return {member, name, name, doc, is_optional_v<M> ? ParamKind::Optional : ParamKind::Defaulted};
}

template <typename T>
struct Record {
  using Value = T;
  using Stored = T;
  static constexpr ClassKind kind = ClassKind::Record;
  static constexpr bool constructible = true;
  static constexpr bool borrow_tracked = false;

  static Ref build_type();
  static bool finish_type(PyTypeObject*) { return true; }
};

// The text of a decoder's error.
inline std::string decode_error_text(const json::Error& error) { return error.to_string(); }
inline std::string decode_error_text(const LlmError& error) {
  if (const auto* serialization = error.get<error::Serialization>()) return serialization->error.to_string();
  return llm_error_to_string(error);
}

// The value of a record object for the length of a call (under `borrow` when the
// class is borrow-tracked); null with the cast or unfilled error set. For the
// bodies of a class's own methods and slots.
template <typename T>
const T* record_value(Borrowed self, SharedBorrow& borrow) {
  auto* instance = downcast<T>(self);
  if (instance == nullptr) return nullptr;
  if constexpr (PyClass<T>::borrow_tracked) {
    if (!borrow.acquire(instance)) return nullptr;
  }
  return &instance->value();
}

namespace detail {

template <typename T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(PyClass<T>::fields)>>;
}

template <typename T, std::size_t I>
using FieldAt = std::remove_cvref_t<decltype(std::get<I>(PyClass<T>::fields))>;

template <typename T>
concept HasFromJson = requires(std::string_view text) {
  { PyClass<T>::from_json(text).has_value() } -> std::convertible_to<bool>;
};

template <typename T>
concept HasDefault = requires {
  { PyClass<T>::default_value() } -> std::same_as<T>;
};

template <typename T>
concept HasInitialValue = requires {
  { PyClass<T>::initial_value() } -> std::same_as<T>;
};

template <typename T>
T initial_value() {
  if constexpr (HasInitialValue<T>) return PyClass<T>::initial_value();
  else return T{};
}

template <typename T>
concept HasMethods = requires {
  { PyClass<T>::methods() } -> std::convertible_to<std::span<const PyMethodDef>>;
};

template <typename T>
concept HasSlots = requires {
  { PyClass<T>::slots() } -> std::convertible_to<std::span<const PyType_Slot>>;
};

template <typename T>
std::span<const PyMethodDef> own_methods() {
  if constexpr (HasMethods<T>) return PyClass<T>::methods();
  else return {};
}

template <typename T>
std::span<const PyType_Slot> own_slots() {
  if constexpr (HasSlots<T>) return PyClass<T>::slots();
  else return {};
}

template <typename T, std::size_t I>
PyObject* record_get(PyObject* self, void*) noexcept {
  return guarded([&]() -> PyObject* {
    SharedBorrow borrow;
    const T* value = record_value<T>(self, borrow);
    if (value == nullptr) return nullptr;
    constexpr auto& f = std::get<I>(PyClass<T>::fields);
    return Convert<typename FieldAt<T, I>::Member>::to_python(value->*(f.member)).release();
  });
}

template <typename T>
const ParamList& constructor_params() {
  constexpr std::size_t count = field_count<T>();
  static const auto names = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<const char*, count>{std::get<I>(PyClass<T>::fields).param...};
  }(std::make_index_sequence<count>{});
  static const ParamList params = [] {
    std::size_t required = 0;
    std::apply([&](const auto&... f) { ((required += f.kind == ParamKind::Required ? 1 : 0), ...); },
               PyClass<T>::fields);
    return ParamList{PyClass<T>::name, "__new__", names, required};
  }();
  return params;
}

template <typename T, std::size_t I>
bool convert_field(const Ref& slot, T& value) {
  constexpr auto& f = std::get<I>(PyClass<T>::fields);
  // Omitted: the record's default or absent.
  if (!slot || (f.none_keeps_default && slot.get() == Py_None)) return true;
  return convert_argument(f.param, slot, value.*(f.member));
}

template <typename T>
PyObject* record_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&]() -> PyObject* {
    constexpr std::size_t count = field_count<T>();
    std::array<Ref, count> slots;
    if (!bind_arguments(constructor_params<T>(), args, kwargs, slots)) return nullptr;
    T value = initial_value<T>();
    bool converted = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (convert_field<T, I>(slots[I], value) && ...);
    }(std::make_index_sequence<count>{});
    if (!converted) return nullptr;
    return create_in_type(type, std::move(value)).release();
  });
}

template <typename T>
PyObject* record_from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return guarded([&]() -> PyObject* {
    static const char* const names[] = {"json_str"};
    static const ParamList params{PyClass<T>::name, "from_json", names, 1};
    std::array<Ref, 1> slots;
    if (!bind_arguments(params, args, nargs, kwnames, slots)) return nullptr;
    std::string text;
    if (!convert_argument("json_str", slots[0], text)) return nullptr;
    auto decoded = PyClass<T>::from_json(std::string_view(text));
    if (!decoded) {
      raise(PyExc_ValueError, decode_error_text(decoded.error()));
      return nullptr;
    }
    return create_object<T>(std::move(*decoded)).release();
  });
}

template <typename T>
PyObject* record_default(PyObject*, PyObject*) noexcept {
  return guarded([&]() -> PyObject* { return create_object<T>(PyClass<T>::default_value()).release(); });
}

template <typename T>
void record_dealloc(PyObject* self) noexcept {
  guarded_void([&] { dealloc_instance<T>(self); });
}

// Rejects declarations the interpreter would accept but that cannot work:
// repeated names and required parameters after optional ones.
template <typename T>
bool validate_fields() {
  std::set<std::string_view> params, attributes;
  bool optional_seen = false;
  std::string problem;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if (!problem.empty()) return;
              if (!params.insert(f.param).second) problem = std::string("repeated parameter '") + f.param + "'";
              else if (!attributes.insert(f.attribute).second)
                problem = std::string("repeated attribute '") + f.attribute + "'";
              else if (f.kind == ParamKind::Required && optional_seen)
                problem = std::string("required parameter '") + f.param + "' follows an optional one";
              optional_seen = optional_seen || f.kind != ParamKind::Required;
            }(),
            ...);
      },
      PyClass<T>::fields);
  if (problem.empty()) return true;
  raise(PyExc_ValueError, std::string("invalid declaration of ") + PyClass<T>::name + ": " + problem);
  return false;
}

template <typename T>
std::string text_signature() {
  std::string params = "(";
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if (params.size() > 1) params += ", ";
              params += f.param;
              if (f.kind == ParamKind::Defaulted) params += "=...";
              if (f.kind == ParamKind::Optional) params += "=None";
            }(),
            ...);
      },
      PyClass<T>::fields);
  return params + ")";
}

// Arrays handed to the interpreter; built once, never freed (types keep them).
template <typename T>
struct RecordTables {
  PyGetSetDef* getsets;
  PyMethodDef* methods;
  PyType_Slot* slots;
  PyType_Spec spec;

  static const RecordTables& get() {
    static const RecordTables tables = make();
    return tables;
  }

  static RecordTables make() {
    using Decl = PyClass<T>;
    constexpr std::size_t count = field_count<T>();
    auto* getsets = new PyGetSetDef[count + 1]{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((getsets[I] = PyGetSetDef{std::get<I>(Decl::fields).attribute, &record_get<T, I>, nullptr,
                                 std::get<I>(Decl::fields).doc, nullptr}),
       ...);
    }(std::make_index_sequence<count>{});

    std::span<const PyMethodDef> own = own_methods<T>();
    auto* methods = new PyMethodDef[own.size() + 3]{};
    std::size_t m = 0;
    if constexpr (HasFromJson<T>) {
      methods[m++] = PyMethodDef{"from_json", method_pointer(&record_from_json<T>),
                                 METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "from_json(json_str)\n--\n\n"};
    }
    if constexpr (HasDefault<T>) {
      methods[m++] = PyMethodDef{"default", method_pointer(&record_default<T>),
                                 METH_NOARGS | METH_STATIC, "default()\n--\n\n"};
    }
    for (const PyMethodDef& method : own) methods[m++] = method;

    std::span<const PyType_Slot> extra_slots = own_slots<T>();
    auto* slots = new PyType_Slot[extra_slots.size() + 6]{};
    std::size_t s = 0;
    unsigned int flags = Py_TPFLAGS_DEFAULT;
    slots[s++] = {Py_tp_dealloc, reinterpret_cast<void*>(&record_dealloc<T>)};
    if constexpr (Decl::constructible) {
      slots[s++] = {Py_tp_new, reinterpret_cast<void*>(&record_new<T>)};
      slots[s++] = {Py_tp_doc, const_cast<char*>(signature_doc(Decl::name, text_signature<T>()))};
    } else {
      flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    }
    if (count > 0) slots[s++] = {Py_tp_getset, getsets};
    if (m > 0) slots[s++] = {Py_tp_methods, methods};
    for (const PyType_Slot& slot : extra_slots) slots[s++] = slot;
    slots[s] = {0, nullptr};

    return RecordTables{getsets, methods, slots,
                        PyType_Spec{qualified_type_name(Decl::name),
                                    static_cast<int>(sizeof(Instance<T>)), 0, flags, slots}};
  }
};

}  // namespace detail

template <typename T>
Ref Record<T>::build_type() {
  if (!detail::validate_fields<T>()) return {};
  const auto& tables = detail::RecordTables<T>::get();
  return type_from_spec(const_cast<PyType_Spec*>(&tables.spec));
}

}  // namespace drova::pyapi
