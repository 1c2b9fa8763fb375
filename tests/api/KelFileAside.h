// Puts a file that a test needs to write out of the way, and back when the test ends.
#pragma once

#include <filesystem>
#include <system_error>

class KelFileAside {
public:
    explicit KelFileAside(std::filesystem::path path)
        : m_path(std::move(path)), m_aside(m_path.string() + ".aside")
    {
        std::error_code ignored;
        m_had = std::filesystem::exists(m_path, ignored);
        if (m_had)
            std::filesystem::rename(m_path, m_aside, ignored);
    }
    ~KelFileAside()
    {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
        if (m_had)
            std::filesystem::rename(m_aside, m_path, ignored);
    }
    KelFileAside(const KelFileAside&) = delete;
    KelFileAside& operator=(const KelFileAside&) = delete;

private:
    std::filesystem::path m_path;
    std::filesystem::path m_aside;
    bool m_had = false;
};
