// libKelDll.so as a caller binds it at run time: by file name, with dlsym.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>

#include "KelDll.h"
#include "KelFileAside.h"

namespace fs = std::filesystem;

namespace {

// Ties one dlopen reference to a scope, so that a test unloads the library simply by leaving the
// block. Copying is forbidden because two owners would close the same handle twice.
class Library {
public:
    // RTLD_NOW resolves the library's undefined functions at once, so an unresolved one shows up
    // in Loaded() and not at some later call. RTLD_LOCAL keeps its symbols out of the global
    // scope, so they are reached through Get.
    Library() : m_handle(::dlopen(KELDLL_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (m_handle != nullptr)
            ::dlclose(m_handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool Loaded() const { return m_handle != nullptr; }
    template <typename F>
    F Get(const char* name) const
    {
        // dlsym returns null for an unknown name, so callers test the pointer first. Nothing
        // checks F against the real signature; the aliases below must match KelDll.h by hand.
        return reinterpret_cast<F>(::dlsym(m_handle, name));
    }

private:
    void* m_handle;
};

using GetStringValueFn = KEL_STATUS (*)(const char*, const char*, uint32_t, char*);
using SetStringValueFn = KEL_STATUS (*)(const char*, const char*, const char*);
using EnumerateFn = KEL_STATUS (*)(uint32_t*);
using DeviceFn = KEL_STATUS (*)(KEL_HANDLE);

}  // namespace

TEST(KelSharedLibraryTest, LoadsAgainAndAgainWithoutLeaking)
{
    for (int round = 0; round < 50; ++round) {
        // Destroyed at the end of each round, which drops the reference before the next round
        // opens the library again.
        Library library;
        ASSERT_TRUE(library.Loaded()) << ::dlerror();
        auto set = library.Get<SetStringValueFn>("KEL_SetStringValue");
        auto get = library.Get<GetStringValueFn>("KEL_GetStringValue");
        auto enumerate = library.Get<EnumerateFn>("KEL_EnumerateDevices");
        auto stop = library.Get<DeviceFn>("KEL_Stop");
        ASSERT_TRUE(set && get && enumerate && stop);
        ASSERT_EQ(set("Round", "Value", "x"), KEL_STATUS_SUCCESS);
        char text[8] = {};
        EXPECT_EQ(get("Round", "Value", sizeof text, text), KEL_STATUS_SUCCESS);
        uint32_t count = 5;
        // This status is expected on a machine with no device attached.
        EXPECT_EQ(enumerate(&count), KEL_STATUS_NO_DEVICES);
        EXPECT_EQ(stop(nullptr), KEL_STATUS_INVALID_HANDLE);
    }
}

TEST(KelSharedLibraryTest, TheConfigurationBesideTheLibraryIsLoaded)
{
    const fs::path beside = fs::path(KELDLL_PATH).parent_path() / "Kel.cfg";
    // A Kel.cfg of the user's own there is put back afterwards.
    const KelFileAside aside(beside);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the library is opened.
    std::ofstream(beside) << "[Where]\nPlace=beside\n";
    Library library;
    // Deleting the file before the value is read shows that it was taken in while the library was
    // being loaded, and that the lookup below answers from memory.
    fs::remove(beside);
    ASSERT_TRUE(library.Loaded());
    auto get = library.Get<GetStringValueFn>("KEL_GetStringValue");
    char text[16] = {};
    ASSERT_EQ(get("Where", "Place", sizeof text, text), KEL_STATUS_SUCCESS);
    EXPECT_STREQ(text, "beside");
}
