// The full path of the shared object (or program) that holds the library's code.
#pragma once

#include <string>

// Empty when the system cannot tell.
std::string KelGetModulePath();
