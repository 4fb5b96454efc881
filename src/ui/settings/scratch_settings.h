// A page's settings tried without being taken (the pages' Test buttons, the remote page's upload):
// the page is read into a scratch copy of the module's settings, which stands in for the module's
// own until the copy goes. The module's own then come back whatever the try did, so Cancel has
// nothing of it to undo and the next polled switch or hot key cannot write it into the file.
#pragma once

#include "notify/email.h"
#include "notify/email_receiver.h"
#include "notify/sms.h"
#include "notify/sms_gateway.h"
#include "remote/remote.h"
#include "runtime/list_snapshot.h"

#include <memory>
#include <utility>

// The lists the pages edit in place are the module's working lists, which Cancel puts back: the
// copy takes copies of them, and the page's read (the current item, the sorting) acts on those.
inline void CopyEditedLists(const TSMS::TConfiguration& own, TSMS::TConfiguration& scratch)
{
    TakeListSnapshot(own.Gateways, own.GatewayIndex, scratch.Gateways, scratch.GatewayIndex);
}

inline void CopyEditedLists(const TEmail::TConfiguration& own, TEmail::TConfiguration& scratch)
{
    TakeListSnapshot(own.EmailReceivers, own.EmailReceiverIndex, scratch.EmailReceivers, scratch.EmailReceiverIndex);
}

template <class TSettings>
void CopyEditedLists(const TSettings&, TSettings&)
{
}

// The poller polls by its own settings again.
inline void TakeOwnSettingsBack(TRemote& remote)
{
    remote.Configuration->TransferToThread();
    remote.Update();
}

// The read of the page showed the copy's switch on the action indicator.
template <class TModule>
void TakeOwnSettingsBack(TModule& module)
{
    module.Configuration->RefreshIndicator();
}

template <class TModule>
class TScratchSettings
{
public:
    using TSettings = typename TModule::TConfiguration;

    explicit TScratchSettings(TModule& module) : module_(module), own_(std::move(module.Configuration))
    {
        module_.Configuration = std::make_unique<TSettings>(&module_, own_->Utility);
        CopyEditedLists(*own_, *module_.Configuration);
    }
    ~TScratchSettings()
    {
        module_.Configuration = std::move(own_);
        TakeOwnSettingsBack(module_);
    }
    TScratchSettings(const TScratchSettings&) = delete;
    TScratchSettings& operator=(const TScratchSettings&) = delete;

private:
    TModule& module_;
    std::unique_ptr<TSettings> own_;
};
