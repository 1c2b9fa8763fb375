// The two ways a kelctl command fails: the device or the library failed (exit code 1), or the
// user asked for something that cannot be done as asked (exit code 2).
#pragma once

#include <stdexcept>
#include <string>

#include "KelDll.h"

// A failed library call or a refused device command. The message names what failed and, for a
// library call, its status by name.
class CKelFailure : public std::runtime_error {
public:
    // "<what>: KEL_STATUS_NO_DEVICES (0xF0000005)"
    CKelFailure(const std::string& what, KEL_STATUS status);
    // A failure that no library status describes, such as an error reply of the device.
    explicit CKelFailure(const std::string& what) : std::runtime_error(what) {}
};

// A usage error: bad arguments, caught before the device is touched.
class CKelUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "KEL_STATUS_NO_DEVICES (0xF0000005)"; a code outside the table is shown by number only.
std::string KelStatusText(KEL_STATUS status);
