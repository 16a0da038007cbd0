// Calls into Python's json module, and JSON string literals.
//
// The union classes read any Python value through its JSON text and hand JSON
// back as Python values. The json module is imported by name at every use (the
// interpreter returns the loaded module from sys.modules), so replacing it
// there changes what the classes use; nothing is cached here.
//
// Thread-safety: everything but `append_json_string` needs the interpreter lock.
#pragma once

#include <string>
#include <string_view>

#include "bindings/pyapi/ref.h"

namespace drova::pyapi {

// The module named json (new reference), or empty with the import's error.
Ref import_json();

// json.dumps(value) with the module's defaults; its exception passes unchanged.
Ref json_dumps(Borrowed json_module, Borrowed value);

// json.loads(text) for UTF-8 text; its exception passes unchanged.
Ref json_loads(Borrowed json_module, std::string_view text);

// Appends `utf8` as a JSON string literal: quotes around it, `"` and `\`
// escaped, \b \t \n \f \r for those controls and \u00XX for the other ones
// below 0x20; every other character as it is.
void append_json_string(std::string& out, std::string_view utf8);

}  // namespace drova::pyapi
