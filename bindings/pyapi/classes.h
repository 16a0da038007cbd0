// The binding layer in one include, and how to declare a class on it.
//
// A Python class of the module is one specialisation of `PyClass<T>` for the
// C++ value it holds. Put it in a header beside the other classes of its family
// (a class whose values appear in another class's fields must be declared in a
// header that the other one includes), then replace the class's null row in the
// registration table of bindings/module_exec.cpp by `&add_class<T>`.
//
// Record (record.h): an immutable face of one record.
//
//   template <>
//   struct PyClass<model::ToolCall> : Record<model::ToolCall> {
//     static constexpr const char* name = "ToolCall";
//     static constexpr auto fields = std::tuple{
//         field(&model::ToolCall::id, "id", "The call's identifier.").required(),
//         field(&model::ToolCall::type, "type", "Always function.").required().read_as("call_type"),
//         field(&model::ToolCall::function, "function", "The function called.").required(),
//     };
//     static constexpr auto from_json = [](std::string_view text) {
//       return json::decode_text<model::ToolCall>(text);
//     };
//   };
//
//   The text signature "ToolCall(id, type, function)" comes from the fields:
//   a std::optional member is "name=None", any other "name=..." unless
//   `.required()`. The member type picks the conversions (convert.h): texts,
//   integers, floats, bools, optionals, vectors, maps with text keys, and the
//   module's own records, enums and unions. Optional members of the
//   declaration: `initial_value()`, `default_value()` (static `default()`),
//   `constructible`, `borrow_tracked`, `methods()`, `slots()`.
//
// Enumeration (enum_class.h): one shared object per variant.
//
//   template <>
//   struct PyClass<model::FinishReason> : Enum<model::FinishReason> {
//     static constexpr const char* name = "FinishReason";
//     static constexpr EnumVariant variants[] = {{"STOP", "stop"}, {"LENGTH", "length"}, ...};
//   };
//
// Union (union_class.h): built from a plain Python value through JSON.
//
//   template <>
//   struct PyClass<model::StopSequence> : Union<model::StopSequence> {
//     static constexpr const char* name = "StopSequence";
//     static constexpr auto decode = [](std::string_view text) {
//       return json::decode_text<model::StopSequence>(text);
//     };
//     static constexpr auto encode = &json::encode<model::StopSequence>;
//     static constexpr auto getters = std::tuple{untagged<0>("single"), untagged<1>("multiple")};
//   };
//
// Using classes from other code (all need the interpreter lock):
//   create_object<T>(value)     a new object holding `value` (a method's result)
//   downcast<T>(object)         the instance, or the cast error
//   extract(object, out)        copy the value of an argument of type T
//   convert_argument(name, object, out)
//                               the same, with the "argument '{}': " rule
//   variant_object(e)           an enum value's shared instance
//   type_object<T>()            the type object, made on first use
// Every function the interpreter calls runs its body under `guarded` (entry.h);
// a method table entry takes `method_pointer(&function)`. Errors of failed
// operations travel as `bindings::DeferredException` (bindings/exceptions.h).
#pragma once

#include "bindings/pyapi/args.h"
#include "bindings/pyapi/class_object.h"
#include "bindings/pyapi/convert.h"
#include "bindings/pyapi/entry.h"
#include "bindings/pyapi/enum_class.h"
#include "bindings/pyapi/errors.h"
#include "bindings/pyapi/gil.h"
#include "bindings/pyapi/json_module.h"
#include "bindings/pyapi/module.h"
#include "bindings/pyapi/record.h"
#include "bindings/pyapi/ref.h"
#include "bindings/pyapi/union_class.h"
