"""Demo: imports the extension and shows what it holds."""

import drova_llm
from drova_llm import _internal_bindings as m

names = sorted(n for n in dir(m) if not n.startswith("__"))
print(f"drova_llm loaded from {drova_llm.__file__}")
print(f"_internal_bindings: {len(names)} public names")
for n in names:
    print(f"  {n}")
