// The frame of union classes: one union record built from a plain Python value.
//
// Declaration:
//
//   template <>
//   struct pyapi::PyClass<model::ContentPart> : pyapi::Union<model::ContentPart> {
//     static constexpr const char* name = "ContentPart";
//     static constexpr auto decode = &model::decode_content_part;  // JSON text -> T
//     static constexpr auto encode = &model::encode_content_part;  // T -> JSON tree
//     static constexpr auto getters = std::tuple{
//         json_tagged("text"), json_tagged("image_url"), tag("type")};
//   };
//
// The constructor takes one argument, `value`: a str is read as a JSON string;
// anything else goes through json.dumps (imported at every use), and the JSON
// text is decoded by `decode` (callable with the text, returning
// `std::expected<T, E>`, E json::Error or LlmError); a failure is ValueError
// "Invalid {name}: {}".
// str() and repr() are the encoded tree: a JSON string as its bare text, other
// values as compact JSON (RuntimeError "Failed to serialize {name}: {}" should
// the encoder fail; `static std::string text_form(const T&)` replaces the text
// form). `encode` returns a tree (or std::expected of one) for which
// `JsonTree<Tree>` is specialised (json_tree.h).
//
// Getters, none with a docstring:
//   typed<I>("system")     the variant's value as its class's object (a record
//                          copy or the enum's shared instance); None otherwise
//   untagged<I>("parts")   json.loads of the encoded value when it holds variant I
//   json_tagged("text")    json.loads of the whole encoded object when its "type"
//                          member is "text"
//   tag("type")            the encoded object's "type" member as str
// `typed` and `untagged` take a std::variant index; for records of another
// shape, `TypedGetter<access>` / `UntaggedGetter<holds>` take a function.
//
// Thread-safety: needs the interpreter lock; objects are immutable and may be
// read from any Python thread.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "bindings/pyapi/args.h"
#include "bindings/pyapi/class_object.h"
#include "bindings/pyapi/convert.h"
#include "bindings/pyapi/entry.h"
#include "bindings/pyapi/json_module.h"
#include "bindings/pyapi/json_tree.h"
#include "bindings/pyapi/record.h"

namespace drova::pyapi {

// `access(value)` points at the variant's value, or is null for another variant.
template <auto Access>
struct TypedGetter {
  static constexpr auto access = Access;
  const char* name;
};

// `holds(value)` tells whether the union holds the getter's variant.
template <auto Holds>
struct UntaggedGetter {
  static constexpr auto holds = Holds;
  const char* name;
};

struct JsonTaggedGetter {
  const char* name;
  const char* key;  // the tag member, "type"
  const char* tag;  // the value it must have, usually the getter's name
};

struct TagGetter {
  const char* name;
  const char* key;
};

namespace detail {

// V may be a std::variant or a struct deriving from one.
template <typename V, std::size_t I>
auto variant_alternative(const V& value) {
  return std::get_if<I>(&value);
}

template <typename V, std::size_t I>
bool variant_holds(const V& value) {
  return value.index() == I;
}

}  // namespace detail

template <typename T>
struct Union {
  using Value = T;
  using Stored = T;
  static constexpr ClassKind kind = ClassKind::Union;

  static Ref build_type();
  static bool finish_type(PyTypeObject*) { return true; }

  template <std::size_t I>
  static constexpr auto typed(const char* name) {
    return TypedGetter<&detail::variant_alternative<T, I>>{name};
  }
  template <std::size_t I>
  static constexpr auto untagged(const char* name) {
    return UntaggedGetter<&detail::variant_holds<T, I>>{name};
  }
  static constexpr JsonTaggedGetter json_tagged(const char* name, const char* key = "type") {
    return {name, key, name};
  }
  static constexpr TagGetter tag(const char* key) { return {key, key}; }
};

namespace detail {

template <typename T>
concept HasTextForm = requires(const T& value) {
  { PyClass<T>::text_form(value) } -> std::convertible_to<std::string>;
};

template <typename X>
struct ExpectedTraits {
  using Tree = X;
};
template <typename X, typename E>
struct ExpectedTraits<std::expected<X, E>> {
  using Tree = X;
};

template <typename T>
using TreeOf = typename ExpectedTraits<std::remove_cvref_t<decltype(PyClass<T>::encode(std::declval<const T&>()))>>::Tree;

// The encoded tree, or the encoder's error text.
template <typename T>
std::expected<TreeOf<T>, std::string> encode_union(const T& value) {
  auto encoded = PyClass<T>::encode(value);
  if constexpr (std::is_same_v<decltype(encoded), TreeOf<T>>) {
    return encoded;
  } else {
    if (!encoded) return std::unexpected(decode_error_text(encoded.error()));
    return std::move(*encoded);
  }
}

template <typename T>
const T* read_union(Borrowed self) {
  auto* instance = downcast<T>(self);
  return instance != nullptr ? &instance->value() : nullptr;
}

template <typename T, std::size_t I>
PyObject* union_get(PyObject* self, void*) noexcept {
  return guarded([&]() -> PyObject* {
    const T* value = read_union<T>(self);
    if (value == nullptr) return nullptr;
    constexpr auto& getter = std::get<I>(PyClass<T>::getters);
    using G = std::remove_cvref_t<decltype(getter)>;
    using Ops = JsonTree<TreeOf<T>>;
    if constexpr (requires { G::access; }) {
      const auto* alternative = G::access(*value);
      if (alternative == nullptr) return none().release();
      return Convert<std::remove_cvref_t<decltype(*alternative)>>::to_python(*alternative).release();
    } else {
      if constexpr (requires { G::holds; }) {
        if (!G::holds(*value)) return none().release();
      }
      auto tree = encode_union(*value);
      if (!tree) {
        raise(PyExc_RuntimeError, tree.error());
        return nullptr;
      }
      if constexpr (std::is_same_v<G, TagGetter>) {
        const std::string* tag = Ops::member_string(*tree, getter.key);
        if (tag == nullptr) {
          raise(PyExc_RuntimeError, std::string(getter.key) + " not found in serialized enum");
          return nullptr;
        }
        return Convert<std::string>::to_python(*tag).release();
      } else {
        if constexpr (std::is_same_v<G, JsonTaggedGetter>) {
          const std::string* tag = Ops::member_string(*tree, getter.key);
          if (tag == nullptr || *tag != getter.tag) return none().release();
        }
        Ref json = import_json();
        if (!json) return nullptr;
        return json_loads(json, Ops::compact(*tree)).release();
      }
    }
  });
}

template <typename T>
PyObject* union_text(PyObject* self) noexcept {
  return guarded([&]() -> PyObject* {
    const T* value = read_union<T>(self);
    if (value == nullptr) return nullptr;
    if constexpr (HasTextForm<T>) {
      return Convert<std::string>::to_python(std::string(PyClass<T>::text_form(*value))).release();
    } else {
      auto tree = encode_union(*value);
      if (!tree) {
        raise(PyExc_RuntimeError, std::string("Failed to serialize ") + PyClass<T>::name + ": " + tree.error());
        return nullptr;
      }
      using Ops = JsonTree<TreeOf<T>>;
      if (const std::string* text = Ops::as_string(*tree)) return Convert<std::string>::to_python(*text).release();
      return Convert<std::string>::to_python(Ops::compact(*tree)).release();
    }
  });
}

template <typename T>
PyObject* union_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guarded([&]() -> PyObject* {
    static const char* const names[] = {"value"};
    static const ParamList params{PyClass<T>::name, "__new__", names, 1};
    std::array<Ref, 1> slots;
    if (!bind_arguments(params, args, kwargs, slots)) return nullptr;
    PyObject* value = slots[0].get();
    std::string text;
    bool have_text = false;
    if (PyUnicode_Check(value)) {
      Py_ssize_t size = 0;
      if (const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size)) {
        json::append_quoted(text, std::string_view(utf8, static_cast<std::size_t>(size)));
        have_text = true;
      } else {
        PyErr_Clear();  // lone surrogates: json.dumps escapes them
      }
    }
    if (!have_text) {
      Ref json = import_json();
      if (!json) return nullptr;
      Ref dumped = json_dumps(json, value);
      if (!dumped || !Convert<std::string>::from_python(dumped, text)) return nullptr;
    }
    auto decoded = PyClass<T>::decode(std::string_view(text));
    if (!decoded) {
      raise(PyExc_ValueError, std::string("Invalid ") + PyClass<T>::name + ": " + decode_error_text(decoded.error()));
      return nullptr;
    }
    return create_in_type(type, std::move(*decoded)).release();
  });
}

template <typename T>
void union_dealloc(PyObject* self) noexcept {
  guarded_void([&] { dealloc_instance<T>(self); });
}

template <typename T>
struct UnionTables {
  PyGetSetDef* getsets;
  PyType_Slot* slots;
  PyType_Spec spec;

  static const UnionTables& get() {
    static const UnionTables tables = make();
    return tables;
  }

  static UnionTables make() {
    using Decl = PyClass<T>;
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(Decl::getters)>>;
    auto* getsets = new PyGetSetDef[count + 1]{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((getsets[I] = PyGetSetDef{std::get<I>(Decl::getters).name, &union_get<T, I>, nullptr, nullptr, nullptr}),
       ...);
    }(std::make_index_sequence<count>{});
    auto* slots = new PyType_Slot[7]{
        {Py_tp_dealloc, reinterpret_cast<void*>(&union_dealloc<T>)},
        {Py_tp_new, reinterpret_cast<void*>(&union_new<T>)},
        {Py_tp_doc, const_cast<char*>(signature_doc(Decl::name, "(value)"))},
        {Py_tp_str, reinterpret_cast<void*>(&union_text<T>)},
        {Py_tp_repr, reinterpret_cast<void*>(&union_text<T>)},
        {count > 0 ? Py_tp_getset : 0, count > 0 ? getsets : nullptr},
        {0, nullptr},
    };
    return UnionTables{getsets, slots,
                       PyType_Spec{qualified_type_name(Decl::name), static_cast<int>(sizeof(Instance<T>)), 0,
                                   Py_TPFLAGS_DEFAULT, slots}};
  }
};

}  // namespace detail

template <typename T>
Ref Union<T>::build_type() {
  const auto& tables = detail::UnionTables<T>::get();
  return type_from_spec(const_cast<PyType_Spec*>(&tables.spec));
}

}  // namespace drova::pyapi
