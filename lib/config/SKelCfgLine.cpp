#include "SKelCfgLine.h"

#include "KelText.h"

namespace {

// Leading blanks and trailing white space (which takes in a CR left by a CR LF line end).
std::string_view Trim(std::string_view text)
{
    return KelTrim(text, KelIsBlank, KelIsWhite);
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
