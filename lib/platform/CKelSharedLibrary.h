// A shared object loaded at run time and the addresses of its entry points.
#pragma once

class CKelSharedLibrary {
public:
    CKelSharedLibrary() = default;
    ~CKelSharedLibrary();
    CKelSharedLibrary(const CKelSharedLibrary&) = delete;
    CKelSharedLibrary& operator=(const CKelSharedLibrary&) = delete;

    // Loads the object at `path` (a full path: no search of the system's folders); false if it
    // cannot be loaded. Releases an object loaded before.
    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }
    // The entry point's address, or null.
    void* Symbol(const char* name) const;

private:
    void* m_handle = nullptr;
};

// The full path of `fileName` in the folder of the library's own image; empty when unknown.
const char* KelPathBesideLibrary(const char* fileName, char* buffer, unsigned size);
