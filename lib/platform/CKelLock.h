// Re-entrant lock: a thread that holds it may take it again.
#pragma once

#include <mutex>

using CKelLock = std::recursive_mutex;
using CKelLockGuard = std::lock_guard<std::recursive_mutex>;
