// Calls into Python's json module.
//
// The union classes read any Python value through its JSON text and hand JSON
// back as Python values. The json module is imported by name at every use (the
// interpreter returns the loaded module from sys.modules), so replacing it
// there changes what the classes use; nothing is cached here.
//
// Thread-safety: needs the interpreter lock.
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

}  // namespace drova::pyapi
