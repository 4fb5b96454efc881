// The hub's store of the settings that live outside the configuration files (a small file in
// the data folder, see platform/registry_store.h); the registry helpers of the hub use it.
#pragma once

#include "platform/folders.h"
#include "platform/registry_store.h"

#include <string>
#include <utility>

class TRegistry
{
public:
    TRegistry() : Store(::DataFolder() + "QuorvaneRegistry.reg") {}
    explicit TRegistry(std::string fileName) : Store(std::move(fileName)) {}

    // Writes reach the file at once.
    bool LazyWrite = false;
    TRootKey RootKey = TRootKey::CurrentUser;
    RegistryStore Store;
};
