// The frame of every exported function: nothing thrown inside reaches the caller, and device
// functions check their handle before they forward to the device.
#pragma once

#include <cstdint>
#include <new>

#include "CKelDevice.h"
#include "CKelProcess.h"
#include "KelDll.h"

template <typename Body>
KEL_STATUS KelGuarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return KEL_STATUS_NO_RESOURCES;
    } catch (...) {
        return KEL_STATUS_FAILED;
    }
}

// Unknown handle, then wrong object type, then a failed conversion, in that order.
template <typename Body>
KEL_STATUS KelWithDevice(KEL_HANDLE handle, Body&& body) noexcept
{
    return KelGuarded([&]() -> KEL_STATUS {
        CKelProcess* process = KelProcess();
        if (process == nullptr)
            return KEL_STATUS_INVALID_HANDLE;
        CKelBaseObj* object = process->Handles().Lookup(reinterpret_cast<uintptr_t>(handle));
        if (object == nullptr)
            return KEL_STATUS_INVALID_HANDLE;
        if (object->ObjectType() != KEL_OBJECT_TYPE_DEVICE)
            return KEL_STATUS_INVALID_OBJECT_TYPE;
        auto* device = dynamic_cast<CKelDevice*>(object);
        if (device == nullptr)
            return KEL_STATUS_INVALID_HANDLE;
        return body(*device);
    });
}

// Functions without a handle that need the loaded process objects.
template <typename Body>
KEL_STATUS KelWithProcess(Body&& body) noexcept
{
    return KelGuarded([&]() -> KEL_STATUS {
        CKelProcess* process = KelProcess();
        return process != nullptr ? body(*process) : KEL_STATUS_FAILED;
    });
}
