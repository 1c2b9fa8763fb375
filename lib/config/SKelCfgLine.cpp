#include "SKelCfgLine.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsTrailingWhite(char c)
{
    return IsBlank(c) || c == '\r' || c == '\n';
}

// Leading blanks and trailing white space removed.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsTrailingWhite(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

SKelCfgLine SKelCfgLine::Parse(std::string_view text)
{
    text = Trim(text);
    if (text.empty() || text.front() == ';') {
        return {};
    }
    if (text.front() == '[') {
        // Text after the first "]" is ignored; a header without one, or with an empty name,
        // carries no meaning.
        const std::size_t close = text.find(']', 1);
        if (close == std::string_view::npos) {
            return {};
        }
        const std::string_view name = Trim(text.substr(1, close - 1));
        if (name.empty()) {
            return {};
        }
        return {EKind::Header, name, {}};
    }
    // The first "=" splits; any later one belongs to the value.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    const std::string_view name = Trim(text.substr(0, equals));
    if (name.empty()) {
        return {};
    }
    return {EKind::Entry, name, Trim(text.substr(equals + 1))};
}
