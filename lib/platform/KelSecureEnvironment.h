// Reading an environment variable that steers the library (which file it reads or writes).
#pragma once

// The variable's value, or null when it is unset or when the process runs with rights its user
// does not have (a set-user-id or set-group-id program): there the environment is the user's,
// and must not choose for the program what it writes.
const char* KelGetSecureEnvironment(const char* name);
