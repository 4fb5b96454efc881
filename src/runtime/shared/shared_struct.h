// TSharedStruct<T>: one record of type T in a named shared-memory block that every running copy
// of the user maps. Each user of the block owns its own wrapper; the block lives while one of them
// keeps it mapped, and the first creates it zero-filled.
//
// The record is written by other processes at any moment: read what matters into a copy of your
// own under the record's lock, and treat every field as outside input.
#pragma once

#include "platform/shared_memory.h"

#include <memory>
#include <string>
#include <type_traits>

template <class T>
class TSharedStruct
{
    static_assert(std::is_trivially_copyable_v<T>, "a shared record is plain bytes");

public:
    TSharedStruct() = default;
    TSharedStruct(const TSharedStruct&) = delete;
    TSharedStruct& operator=(const TSharedStruct&) = delete;

    // Opens the block of the name, creating it when it does not exist yet, and maps it. False
    // leaves nothing mapped.
    bool OpenSharedMemory(const std::string& name)
    {
        Size = 0;
        Data = nullptr;
        Handle.reset();
        int error = 0;
        Handle = SharedMemory::Open(name, sizeof(T), error);
        if (!Handle)
            return false;
        Size = sizeof(T);
        Name = name.substr(0, 259);
        Data = static_cast<T*>(Handle->Data());
        return true;
    }

    // The mapped record; null when nothing is mapped or the block can no longer be used. Asked
    // anew before each use: the block is checked then.
    T* GetData() const { return Handle ? static_cast<T*>(Handle->Data()) : nullptr; }

    std::unique_ptr<SharedMemory> Handle;
    std::string Name;
    std::size_t Size = 0;
    T* Data = nullptr;
};
