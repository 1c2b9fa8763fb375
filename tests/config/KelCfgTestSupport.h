// Helpers of the configuration tests: a private temporary directory, whole-file reading and
// writing, and a canonical text form of a store's content.
#pragma once

#include <string>

class CKelCfg;

// A fresh directory that is removed with everything in it at the end of the test.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteWholeFile(const std::string& path, const std::string& content);
// Content of the file, or "<missing>" if it cannot be opened.
std::string ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);

// The store as text, sections in name order, each as "[name]" followed by " name=value" for
// each entry in name order; listed through the store's own enumeration.
std::string Dump(const CKelCfg& cfg);
