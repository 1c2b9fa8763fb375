// Lets a test act only once another thread has gone to sleep in a wait, instead of guessing
// with a pause how long that takes.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

// The calling thread's id, published before it starts to wait.
inline void PublishThreadId(std::atomic<pid_t>& id)
{
    id.store(::gettid());
}

// Waits until the thread whose id is (or will be) published in `id` sleeps in the kernel.
// False if that does not happen within ten seconds.
inline bool WaitUntilBlocked(const std::atomic<pid_t>& id)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
        const pid_t tid = id.load();
        if (tid != 0) {
            std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
            const std::string text((std::istreambuf_iterator<char>(stat)),
                                   std::istreambuf_iterator<char>());
            // The state follows the command name, which is in parentheses and may hold blanks.
            const size_t close = text.rfind(')');
            if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S')
                return true;
        }
        std::this_thread::yield();
    }
    return false;
}
