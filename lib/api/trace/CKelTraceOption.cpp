/*
 * Turns the text of the trace variable into a level and a target. Parse cuts it at the first
 * colon, and LevelNamed compares the part before with each name KelTraceLevelName gives, case
 * included.
 */
#include "CKelTraceOption.h"

#include <string_view>

#include "KelSecureEnvironment.h"

namespace {

constexpr EKelTraceLevel kLevels[] = {EKelTraceLevel::Error, EKelTraceLevel::Warn,
                                      EKelTraceLevel::Info, EKelTraceLevel::Debug,
                                      EKelTraceLevel::Wire};

EKelTraceLevel LevelNamed(std::string_view name)
{
    for (const EKelTraceLevel level : kLevels) {
        if (name == KelTraceLevelName(level))
            return level;
    }
    return EKelTraceLevel::Off;
}

}  // namespace

CKelTraceOption CKelTraceOption::Parse(const char* text)
{
    CKelTraceOption option;
    if (text == nullptr)
        return option;
    const std::string_view whole(text);
    const size_t colon = whole.find(':');
    // Without a colon substr takes the whole text. "wire:a:b" gives the level "wire" and the
    // target "a:b".
    option.m_level = LevelNamed(whole.substr(0, colon));
    if (option.m_level != EKelTraceLevel::Off && colon != std::string_view::npos)
        option.m_target = whole.substr(colon + 1);
    return option;
}

CKelTraceOption CKelTraceOption::FromEnvironment()
{
    return Parse(KelGetSecureEnvironment(kVariable));
}
