// What the user asked the sink for: a level, optionally followed by ":" and the file to append
// the lines to ("debug", "wire:kel-trace.log"); standard error when no file is named. Anything
// else (no text, an empty text, an unknown level) asks for nothing: the sink stays off.
#pragma once

#include <string>

#include "KelTrace.h"

class CKelTraceOption {
public:
    static constexpr const char* kVariable = "KEL_TRACE";

    CKelTraceOption() = default;
    // `text` may be null. May throw std::bad_alloc.
    static CKelTraceOption Parse(const char* text);
    // The process's KEL_TRACE; none in a program that runs with rights its user does not have.
    static CKelTraceOption FromEnvironment();

    EKelTraceLevel Level() const { return m_level; }
    // The file to append to; empty for standard error.
    const std::string& Target() const { return m_target; }

private:
    EKelTraceLevel m_level = EKelTraceLevel::Off;
    std::string m_target;
};
