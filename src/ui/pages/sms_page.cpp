// The SMS page's exchange: the gateways' list, the selected gateway's boxes and its parameters
// (ui/main/pages/sms.inc).
#include "notify/sms.h"
#include "notify/sms_gateway.h"
#include "notify/sms_parameter.h"
#include "platform/exception.h"
#include "runtime/corva_module.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "ui/main/corva_form.h"
#include "ui/pages/page_exchange.h"
#include "ui/pages/record_page.h"
#include "ui/settings/list_editor.h"
#include "ui/settings/page_fields.h"

#include <algorithm>

namespace {

const char* const NamePlaceholder = "Gateway Name...";

// The gateway's boxes, in the order they are filled.
const TPageField<TSMSGateway> PageFields[] = {
    TickField(&TSMSGateway::UseForGeneral, &TCorvaForm::GatewayUseForGeneralCheckBox),
    TickField(&TSMSGateway::UseForSecurity, &TCorvaForm::GatewayUseForSecurityCheckBox),
    TickField(&TSMSGateway::UseForPanic, &TCorvaForm::GatewayUseForPanicCheckBox),
    TickField(&TSMSGateway::NotifyByMMS, &TCorvaForm::UploadMMSImageCheckBox),
    TextField(&TSMSGateway::URL, &TCorvaForm::SMSURLEdit, "Gateway URL..."),
    TextField(&TSMSGateway::Sender, &TCorvaForm::SMSSenderEdit, "\"From\" Number/Name..."),
    TextField(&TSMSGateway::Message, &TCorvaForm::SMSMessageMemo, "SMS Message..."),
};

}  // namespace

bool TSMS::TConfiguration::ReadConfigurationFromPanel()
{
    return true;
}

bool TSMS::TConfiguration::WriteConfigurationToPanel()
{
    SaveGateways();
    return WriteGatewaysToPanel();
}

bool TSMS::TConfiguration::WriteGatewaysToPanel()
{
    return OnPage(Utility, Owner, "TSMS::TConfiguration::WriteGatewaysToPanel", [&](TCorvaForm& f) {
        WriteRecordListToPanel(f.SMSGatewayListView, f.SMSGatewayGroupBox, Gateways, GatewayIndex,
                               [&] { return std::make_unique<TSMSGateway>(Utility, this, 0); });
    });
}

bool TSMSParameter::ReadConfigurationFromPanel()
{
    bool complete = false;
    OnPage(Utility, Owner, "TSMSParameter::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        f.SMSParameterNameEdit->SetText(TrimText(f.SMSParameterNameEdit->Text()));
        f.SMSParameterValueEdit->SetText(TrimText(f.SMSParameterValueEdit->Text()));
        std::string value;
        if (TListItem* item = f.SMSParameterListView->Item(Index)) {
            Enabled = item->Checked();
            const std::string caption = TrimText(item->Caption());
            const size_t equals = caption.find('=');
            Name = caption.substr(0, equals);
            value = equals == std::string::npos ? std::string() : caption.substr(equals + 1);
        } else {
            Enabled = false;
            Name = f.SMSParameterNameEdit->Text();
            value = f.SMSParameterValueEdit->Text();
        }
        Encrypted = !value.empty() && value[0] == '#';
        if (Encrypted)
            value.erase(0, 1);
        if (Name == "Name...")
            Name.clear();
        Value = value == "Value..." ? std::string() : value;
        complete = !Name.empty() && !Value.empty();
    });
    return complete;
}

bool TSMSParameter::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TSMSParameter::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        if (Name == "Name...")
            Name.clear();
        if (Value == "Value...")
            Value.clear();
        if (Name.empty() || Value.empty())
            Enabled = false;
        TListView* list = f.SMSParameterListView;
        if (Index < 0 || Index > list->Count())
            throw Exception("Invalid Index");
        TListItem* item = Index < list->Count() ? list->Item(Index) : list->Add("");
        item->SetCaption(Caption());
        item->SetChecked(Enabled);
        if (Index != Owner->ParameterIndex && !Owner->Parameters.empty())
            return;
        f.SMSParameterNameEdit->SetText(PlaceholderShown(Name, "Name..."));
        f.SMSParameterValueEdit->SetText(Value.empty() ? "Value..." : (Encrypted ? "#" : "") + Value);
    });
}

bool TSMSGateway::ReadConfigurationFromPanel()
{
    bool named = false;
    OnPage(Utility, Owner, "TSMSGateway::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        ReadListEntry(*this, f.SMSGatewayListView, f.SMSGatewayNameEdit, NamePlaceholder);
        ReadPageFields<TSMSGateway>(*this, f, PageFields);
        if (ParameterIndex >= 0 && ParameterIndex < static_cast<int>(Parameters.size())) {
            // The items are the parameters as the page shows them.
            std::vector<std::unique_ptr<TSMSParameter>> read;
            TListView* list = f.SMSParameterListView;
            int current = -1;
            for (int i = 0; i < list->Count(); ++i) {
                auto p = std::make_unique<TSMSParameter>(Utility, this, Index, i);
                if (!p->ReadConfigurationFromPanel())
                    continue;
                if (list->Item(i)->Selected())
                    current = static_cast<int>(read.size());
                read.push_back(std::move(p));
            }
            std::stable_sort(read.begin(), read.end(),
                             [](const auto& a, const auto& b) { return CompareNames(a->Name, b->Name) < 0; });
            int found = -1;
            for (int i = 0; i < static_cast<int>(read.size()); ++i) {
                if (found < 0 && read[static_cast<size_t>(i)]->Index == current)
                    found = i;
                read[static_cast<size_t>(i)]->Index = i;
            }
            Parameters = std::move(read);
            ParameterIndex = Parameters.empty() ? -1 : std::max(found, 0);
        }
        named = !Name.empty();
    });
    return named;
}

bool TSMSGateway::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TSMSGateway::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        if (Name == NamePlaceholder)
            Name.clear();
        WriteListEntry(*this, f.SMSGatewayListView, NamePlaceholder);
        if (Index != Owner->GatewayIndex && !Owner->Gateways.empty())
            return;
        f.SMSGatewayNameEdit->SetText(PlaceholderShown(Name, NamePlaceholder));
        f.SMSGatewayGroupBox->SetCaption(Name.empty() ? "SMS Gateway " : Name + " ");
        WritePageFields<TSMSGateway>(*this, f, PageFields);
        TListView* list = f.SMSParameterListView;
        TEventGuard<TLVSelectItemEvent> quiet(list->OnSelectItem);
        list->Clear();
        for (auto& p : Parameters)
            p->WriteConfigurationToPanel();
        if (Parameters.empty()) {
            // A blank parameter shows the fields' placeholders; the list stays empty.
            TSMSParameter(Utility, this, Index, 0).WriteConfigurationToPanel();
            list->Clear();
        } else if (ParameterIndex >= 0 && ParameterIndex < list->Count())
            list->SetItemIndex(ParameterIndex);
    });
}
