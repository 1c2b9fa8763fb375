// One line of the configuration file, classified: a section header, an entry, or a line that
// carries no meaning (empty, comment, or ill-formed).
#pragma once

#include <string_view>

struct SKelCfgLine {
    enum class EKind { Ignored, Header, Entry };

    EKind kind = EKind::Ignored;
    std::string_view name;   // section name of a header, entry name of an entry
    std::string_view value;  // entry value; may be empty

    // `text` without its line end. The views point into `text`.
    static SKelCfgLine Parse(std::string_view text);
};
