// The one include of the CPython headers: always the limited API of 3.10.
#pragma once

#ifndef Py_LIMITED_API
#error "the extension is built for the stable ABI: define Py_LIMITED_API"
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>
