// An output that whole lines are appended to: a file opened for appending (created when
// missing), or the process's standard error. One Write reaches the system in one piece where the
// system allows it, so lines written by other processes to the same file stay apart from ours.
#pragma once

#include <cstdint>

class CKelAppendFile {
public:
    CKelAppendFile() = default;
    ~CKelAppendFile();
    CKelAppendFile(const CKelAppendFile&) = delete;
    CKelAppendFile& operator=(const CKelAppendFile&) = delete;

    // Opens `path` for appending; false, and nothing open, when it cannot be opened. The file
    // is not handed on to programs the process starts.
    bool OpenFile(const char* path);
    // Writes to the process's standard error, which stays open after Close.
    void OpenStandardError();
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Writes all `length` bytes, going on after interruptions and partial writes; false on an
    // error (what was written stays written).
    bool Write(const char* data, uint32_t length);

    // A write to a pipe whose reader has gone then fails on the calling thread instead of
    // ending the process; for a thread of the library's own that writes to such an output.
    static void KeepBrokenPipeFromEndingProcess();

private:
    int m_fd = -1;
    bool m_owned = false;
};
