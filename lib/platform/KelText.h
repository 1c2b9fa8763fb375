// The white space that the settings readers trim around names and values. Each reader chooses
// which characters it drops at either end; the trimming itself is the same for all.
#pragma once

#include <string_view>

// The blanks: space and horizontal tab.
constexpr bool KelIsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// White space as a line's end may hold it: the blanks, CR and LF.
constexpr bool KelIsWhite(char c)
{
    return KelIsBlank(c) || c == '\r' || c == '\n';
}

// `text` without the leading characters for which `drop` holds.
constexpr std::string_view KelTrimStart(std::string_view text, bool (*drop)(char))
{
    while (!text.empty() && drop(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

// `text` without the trailing characters for which `drop` holds.
constexpr std::string_view KelTrimEnd(std::string_view text, bool (*drop)(char))
{
    while (!text.empty() && drop(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

constexpr std::string_view KelTrim(std::string_view text, bool (*dropLeading)(char),
                                   bool (*dropTrailing)(char))
{
    return KelTrimEnd(KelTrimStart(text, dropLeading), dropTrailing);
}
