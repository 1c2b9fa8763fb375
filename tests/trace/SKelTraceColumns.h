// A trace line split into its columns: "<ms>.<3 digits> <thread> <id or -> <level> <text>".
#pragma once

#include <cctype>
#include <set>
#include <string>

struct SKelTraceColumns {
    std::string thread;
    // Holds "-" when the line belongs to no device.
    std::string id;
    std::string level;
    std::string text;

    // False for anything that is not one whole line with known thread and level names.
    static bool Parse(const std::string& line, SKelTraceColumns& columns)
    {
        static const std::set<std::string> threads = {"caller", "exchange", "reception", "writer"};
        static const std::set<std::string> levels = {"error", "warn", "info", "debug", "wire"};
        // Time, thread, id and level. The text is whatever follows the fourth space and may hold
        // spaces itself.
        std::string fields[4];
        size_t at = 0;
        for (std::string& field : fields) {
            const size_t space = line.find(' ', at);
            // A space right at the start of a field means the field is empty, as after a doubled
            // space.
            if (space == std::string::npos || space == at)
                return false;
            field = line.substr(at, space - at);
            at = space + 1;
        }
        // Filled before the final checks, so `columns` may be changed even when the result is
        // false.
        columns = {fields[1], fields[2], fields[3], line.substr(at)};
        return IsTime(fields[0]) && threads.count(columns.thread) != 0 &&
               levels.count(columns.level) != 0 && !columns.text.empty() &&
               line.find('\n') == std::string::npos;
    }

private:
    static bool IsTime(const std::string& text)
    {
        // The dot and three digits make 4: in "12.345" the size is 6 and the dot is at 2. At least
        // one digit must come first.
        const size_t dot = text.find('.');
        if (dot == 0 || dot == std::string::npos || text.size() - dot != 4)
            return false;
        for (size_t i = 0; i < text.size(); ++i) {
            // The cast matters because isdigit is undefined for negative char values.
            if (i != dot && !std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
        }
        return true;
    }
};
