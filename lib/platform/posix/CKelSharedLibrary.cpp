/*
 * Loads a shared library by absolute path and looks up its symbols, and builds the path of a file
 * that lies in the module's own folder.
 */
#include "CKelSharedLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "KelModulePath.h"

CKelSharedLibrary::~CKelSharedLibrary()
{
    Close();
}

bool CKelSharedLibrary::Open(const char* path)
{
    Close();
    // A name without a folder would be searched for along the system's paths.
    if (path == nullptr || path[0] != '/')
        return false;
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call; RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded after it.
    m_handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return m_handle != nullptr;
}

void CKelSharedLibrary::Close()
{
    if (m_handle != nullptr)
        ::dlclose(m_handle);
    m_handle = nullptr;
}

void* CKelSharedLibrary::Symbol(const char* name) const
{
    return m_handle != nullptr && name != nullptr ? ::dlsym(m_handle, name) : nullptr;
}

const char* KelPathBesideLibrary(const char* fileName, char* buffer, unsigned size)
{
    if (buffer == nullptr || size == 0)
        return buffer;
    buffer[0] = '\0';
    try {
        const std::string module = KelGetModulePath();
        const size_t slash = module.rfind('/');
        // A path cut short would name another file, so it becomes empty: "/opt/a/lib.so" with
        // "b.cfg" gives 12 characters and needs a size of 13.
        if (slash != std::string::npos &&
            std::snprintf(buffer, size, "%.*s/%s", static_cast<int>(slash), module.c_str(),
                          fileName) >= static_cast<int>(size))
            buffer[0] = '\0';
    } catch (...) {
        buffer[0] = '\0';
    }
    return buffer;
}
