// The argument and environment lists of a child process that a test starts: texts it keeps, and
// the null-terminated pointer arrays that exec and posix_spawn take.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

extern char** environ;

// This process's environment without the variables named in `dropped`, so that a child is not
// steered by settings of the shell that runs the tests.
inline std::vector<std::string> KelChildEnvironment(std::initializer_list<const char*> dropped)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool keep = true;
        for (const char* name : dropped) {
            const size_t length = std::strlen(name);
            keep = keep && !(std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=');
        }
        if (keep)
            variables.emplace_back(*entry);
    }
    return variables;
}

// Pointers into `texts`, ended by a null; valid while `texts` is neither changed nor destroyed.
inline std::vector<char*> KelChildPointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}
