// Runs a program as a child process in a folder of its own, with KEL_TRACE set as a test asks
// (or unset), and gives back its exit code and what it wrote, so that a test can see what the
// library does with the variable it reads at load.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A fresh, empty folder that is removed with everything in it at the end of the test.
class CKelScratchFolder {
public:
    CKelScratchFolder();
    ~CKelScratchFolder();
    CKelScratchFolder(const CKelScratchFolder&) = delete;
    CKelScratchFolder& operator=(const CKelScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The names of what is in the folder now, sorted.
    std::vector<std::string> Names() const;

private:
    std::filesystem::path m_path;
};

struct SKelChildRun {
    int exitCode = -1;  // -1 when the child did not end by itself
    std::string out;
    std::string err;
};

// Runs `args` (the program first) with `folder` as its current directory; `trace` is KEL_TRACE's
// value, unset when empty. Standard output and error are kept outside the folder.
SKelChildRun RunChild(const std::vector<std::string>& args, const std::filesystem::path& folder,
                      const std::optional<std::string>& trace);

// The file's lines, without their newlines; none when it is missing.
std::vector<std::string> ReadLines(const std::filesystem::path& file);
