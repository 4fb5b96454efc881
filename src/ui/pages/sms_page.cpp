// The SMS and MMS pages' exchange: the gateways' list, the current gateway's boxes, its parameters,
// its receiver grid and its MMS page, and the pages' own handlers (ui/main/pages/sms.inc, mms.inc).
#include "ui/pages/sms_page.h"

#include "engine/corva.h"
#include "notify/mms_config.h"
#include "notify/sms.h"
#include "notify/sms_gateway.h"
#include "notify/sms_parameter.h"
#include "notify/sms_receiver.h"
#include "platform/exception.h"
#include "runtime/corva_module.h"
#include "runtime/engine_link.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"
#include "toolkit/dialog_service.h"
#include "toolkit/draw_grid.h"
#include "toolkit/up_down.h"
#include "toolkit/window_helpers.h"
#include "ui/main/corva_form.h"
#include "ui/pages/page_exchange.h"
#include "ui/pages/record_page.h"
#include "ui/settings/list_editor.h"
#include "ui/settings/page_fields.h"
#include "video/camera.h"

#include <algorithm>

namespace {

const char* const NamePlaceholder = "Gateway Name...";
// Shown when no domain is set, and read back as no domain, so the example can never be stored as a
// setting.
const char* const DomainExample = "www.yourdomain.com/mms/";
// The texts an MMS server box may show for no server: the settings' placeholder, the one of the
// general upload page, and the form's own first text.
const char* const ServerPlaceholders[] = {"FTP Server URL...", "FTP Server...", "FTP Server ..."};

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

// ---- the receiver grid

// Its fixed columns: the tick, the country code and the number; the name takes the rest.
constexpr int TickWidth = 15;
constexpr int CodeWidth = 34;
constexpr int NumberWidth = 74;
constexpr int ReceiverRowHeight = 15;
// Tag of the grid while its one row stands for no receiver.
constexpr std::intptr_t NoReceiversTag = 1;

// The tag decides, not the row count, because the empty state still has one row. Anything that
// turns a row into a receiver has to ask this first.
bool HasReceiverRows(const TStringGrid* grid)
{
    return grid->Tag != NoReceiversTag;
}

// Gives the name column whatever width the fixed columns leave. It runs again on each resize and
// whenever the number of rows changes, since either can bring or remove the scroll bar.
void ApplyReceiverColumns(TStringGrid* grid)
{
    if (!HasReceiverRows(grid))
        return;
    grid->SetColWidth(0, TickWidth);
    grid->SetColWidth(1, CodeWidth);
    grid->SetColWidth(2, NumberWidth);
    // Four columns have three lines between them.
    const int lines = 3 * grid->GridLineWidth();
    // The scroll bar takes its width from the grid only when there are more rows than fit.
    const int scrollBar = grid->VisibleRowCount() < grid->RowCount() ? VerticalScrollBarWidth(grid) : 0;
    // A grid 300 wide with lines of 1 leaves 300 - 3 - 15 - 34 - 74 = 174, or 157 beside a scroll
    // bar of 17. A grid too narrow for the fixed columns gives 0 rather than a negative width.
    grid->SetColWidth(3, std::max(0, grid->Width() - lines - TickWidth - CodeWidth - NumberWidth - scrollBar));
}

// The grid's empty state: one invisible row that stands for nothing, disabled.
void ShowNoReceivers(TStringGrid* grid)
{
    grid->SetEnabled(false);
    // The row is kept but flattened to no height and its lines to no width, so it cannot be seen.
    // ShowReceiverRows has to undo each of these settings.
    grid->SetRowCount(1);
    grid->SetDefaultRowHeight(0);
    grid->SetRowHeight(0, 0);
    grid->SetGridLineWidth(0);
    grid->Tag = NoReceiversTag;
}

// Leaves the empty state or changes the number of rows. Callers pass the number of receivers, so
// that row i stands for Receivers[i].
void ShowReceiverRows(TStringGrid* grid, int count)
{
    grid->SetEnabled(true);
    // Cleared before the columns are laid out, because ApplyReceiverColumns does nothing while the
    // tag says that there are no receivers.
    grid->Tag = 0;
    grid->SetDefaultRowHeight(ReceiverRowHeight);
    grid->SetGridLineWidth(1);
    grid->SetRowCount(count);
    // The default height is not relied on alone: the empty state gave row 0 a height of its own,
    // and that has to be replaced.
    for (int row = 0; row < count; ++row)
        grid->SetRowHeight(row, ReceiverRowHeight);
    ApplyReceiverColumns(grid);
    grid->Repaint();
}

// ---- parameters in the list: an enciphered value is a secret and is not shown

const char* const SecretMask = "********";

// What an item shows for a caption "name=value": a value beginning with '#' as "=#" and the mask.
std::string ShownCaption(const std::string& caption)
{
    // Only the first equals sign separates name and value. "key=#abc" becomes "key=#********",
    // while "key=abc", "key=" and a bare "key=#" have nothing to hide and come back unchanged.
    const size_t equals = caption.find('=');
    if (equals == std::string::npos || equals + 1 >= caption.size() || caption[equals + 1] != '#' ||
        equals + 2 >= caption.size())
        return caption;
    // The mask has a fixed length, so it does not give away how long the value is.
    return caption.substr(0, equals) + "=#" + SecretMask;
}

// ---- the MMS page

// The image index within the camera's frames: no lower than the first frame kept before the
// trigger, no higher than the last kept after it.
int BoundedImageIndex(TUtility* hub, int index)
{
    // Without a hub, an engine or a camera there are no limits to apply, and the index is kept as
    // typed.
    TCamera* camera = hub && hub->Engine ? hub->Engine->Camera() : nullptr;
    if (!camera)
        return index;
    // With 5 images before and 10 after, the range is -5 to 9: -8 becomes -5 and 12 becomes 9.
    const int before = camera->Configuration->ImagesBefore;
    const int after = camera->Configuration->ImagesAfter;
    if (index < -before)
        return -before;
    if (index >= after)
        return after - 1;
    return index;
}

// The comparison is made after trimming, so blanks around a placeholder do not turn it into a
// server name.
std::string ServerValue(const std::string& text)
{
    const std::string trimmed = TrimText(text);
    for (const char* placeholder : ServerPlaceholders)
        if (trimmed == placeholder)
            return "";
    return trimmed;
}

// Zero stands for "not set" in the boxes read through here: a 0 typed as the port gives 21.
int NumberOr(const std::string& text, int zeroGives)
{
    const int number = StrToIntSafe(TrimText(text));
    return number == 0 ? zeroGives : number;
}

}  // namespace

// The parameter item's caption as the page read takes it: the real one behind a mask.
std::string ParameterItemCaption(const TListItem& item)
{
    // The sub-item is filled only for a masked caption. It counts only while the visible caption
    // is still its exact mask: "key=#********" over "key=#abc" gives "key=#abc", but a caption
    // since changed to "key=xyz" is taken as it stands.
    const std::string hidden = item.SubItem(0);
    return !hidden.empty() && item.Caption() == ShownCaption(hidden) ? hidden : item.Caption();
}

void SetParameterItemCaption(TListItem& item, const std::string& caption)
{
    // The pair to ParameterItemCaption. A caption with nothing to hide clears the sub-item, so
    // that no earlier value stays behind the new text.
    const std::string shown = ShownCaption(caption);
    item.SetCaption(shown);
    // The list has one column: a sub-item keeps the real caption out of sight.
    item.SetSubItem(0, shown == caption ? std::string() : caption);
}

// ---- settings

bool TSMS::TConfiguration::ReadConfigurationFromPanel()
{
    return OnPage(Utility, Owner, "TSMS::TConfiguration::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        NotifyBySMS = f.NotifyBySMSCheckBox->Checked();
        // The page's edits go into the current gateway first, so the sort below works on the
        // values just read.
        if (TSMSGateway* gateway = CurrentGateway())
            gateway->ReadConfigurationFromPanel();
        SortGateways();
        RefreshIndicator();
    });
}

bool TSMS::TConfiguration::WriteConfigurationToPanel()
{
    // The result is held back and combined afterwards, with the list written first in the
    // condition: a failure here does not stop the gateways from being written.
    const bool written = OnPage(Utility, Owner, "TSMS::TConfiguration::WriteConfigurationToPanel",
                                [&](TCorvaForm& f) { f.NotifyBySMSCheckBox->SetChecked(NotifyBySMS); });
    return WriteGatewaysToPanel() && written;
}

bool TSMS::TConfiguration::WriteGatewaysToPanel()
{
    return OnPage(Utility, Owner, "TSMS::TConfiguration::WriteGatewaysToPanel", [&](TCorvaForm& f) {
        WriteRecordListToPanel(f.SMSGatewayListView, f.SMSGatewayGroupBox, Gateways, GatewayIndex,
                               [&] { return std::make_unique<TSMSGateway>(Utility, this, 0); });
        // Enabling the group box enabled everything in it: the grid stays off while it shows no
        // receiver, and the MMS page is there only for an MMS gateway.
        if (!HasReceiverRows(f.SMSReceiverGrid))
            f.SMSReceiverGrid->SetEnabled(false);
        // With no gateways the button stays off whatever the tick shows. Otherwise it follows the
        // tick on the page, as the box's own click handler makes it do.
        f.ConfigMMSButton->SetEnabled(!Gateways.empty() && f.UploadMMSImageCheckBox->Checked());
        RefreshIndicator();
    });
}

// Reads the list item at Index if there is one, and otherwise the two edit fields. Returns whether
// both name and value are present, which the gateway's read uses to drop incomplete items.
bool TSMSParameter::ReadConfigurationFromPanel()
{
    bool complete = false;
    OnPage(Utility, Owner, "TSMSParameter::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        f.SMSParameterNameEdit->SetText(TrimText(f.SMSParameterNameEdit->Text()));
        f.SMSParameterValueEdit->SetText(TrimText(f.SMSParameterValueEdit->Text()));
        std::string value;
        if (TListItem* item = f.SMSParameterListView->Item(Index)) {
            Enabled = item->Checked();
            // The visible caption may be a mask, and reading it directly would store the asterisks
            // as the value.
            const std::string caption = TrimText(ParameterItemCaption(*item));
            const size_t equals = caption.find('=');
            // The first equals sign splits the caption, so "a=b=c" gives the name "a" and the
            // value "b=c". Without one the whole caption is the name and the value is empty.
            Name = caption.substr(0, equals);
            value = equals == std::string::npos ? std::string() : caption.substr(equals + 1);
        } else {
            Enabled = false;
            Name = f.SMSParameterNameEdit->Text();
            value = f.SMSParameterValueEdit->Text();
        }
        // The leading '#' is only a marker, held as a flag and not as part of Value: "#abc"
        // becomes Encrypted with the value "abc". A lone '#' leaves an empty value, so the
        // parameter is incomplete.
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
        // A parameter without a name or a value cannot stay enabled.
        if (Name.empty() || Value.empty())
            Enabled = false;
        TListView* list = f.SMSParameterListView;
        // Refused before anything is added: an item beyond the next one would stand for nothing.
        if (Index < 0 || Index > list->Count())
            throw Exception("Invalid Index");
        // An Index equal to the count appends, a lower one overwrites. Filling an emptied list
        // therefore needs the parameters in rising order from 0 without gaps, or the check above
        // throws.
        TListItem* item = Index < list->Count() ? list->Item(Index) : list->Add("");
        SetParameterItemCaption(*item, Caption());
        item->SetChecked(Enabled);
        // Only the current parameter also fills the edit fields. With no parameters at all the
        // index is not compared, which lets the gateway's blank one show the placeholders.
        if (Index != Owner->ParameterIndex && !Owner->Parameters.empty())
            return;
        f.SMSParameterNameEdit->SetText(PlaceholderShown(Name, "Name..."));
        // The marker goes back in front of an enciphered value, because the box's change handler
        // decides by that first character whether to mask the text.
        f.SMSParameterValueEdit->SetText(Value.empty() ? "Value..." : (Encrypted ? "#" : "") + Value);
    });
}

// Copies nothing: the grid's cells are painted straight from the receivers. It only checks that
// the grid has a row for this one, so the row count must be set beforehand.
bool TSMSReceiver::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TSMSReceiver::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        if (Index < 0 || Index >= f.SMSReceiverGrid->RowCount())
            throw Exception("Invalid Index");
    });
}

// Returns whether the gateway ended up with a name; the exchange's own result is not passed on.
bool TSMSGateway::ReadConfigurationFromPanel()
{
    bool named = false;
    OnPage(Utility, Owner, "TSMSGateway::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        ReadListEntry(*this, f.SMSGatewayListView, f.SMSGatewayNameEdit, NamePlaceholder);
        ReadPageFields<TSMSGateway>(*this, f, PageFields);
        MMSConfig->ReadConfigurationFromPanel();
        // The items are read only while a parameter is current. With an index of -1 the stored
        // parameters stay as they are.
        if (ParameterIndex >= 0 && ParameterIndex < static_cast<int>(Parameters.size())) {
            // The items are the parameters as the page shows them.
            std::vector<std::unique_ptr<TSMSParameter>> read;
            TListView* list = f.SMSParameterListView;
            // Stays -1 unless an item that is kept is the selected one, so dropping an incomplete
            // selected item leaves no current parameter.
            int current = -1;
            for (int i = 0; i < list->Count(); ++i) {
                auto p = std::make_unique<TSMSParameter>(Utility, this, Index, static_cast<int>(read.size()));
                // Index is used in two senses here. During the read it is the position in the list
                // view; afterwards it becomes the place among the kept parameters. If item 1 of
                // three is incomplete, item 2 is read as 2 and kept as 1.
                p->Index = i;
                if (!p->ReadConfigurationFromPanel())
                    continue;
                p->Index = static_cast<int>(read.size());
                if (list->Item(i)->Selected())
                    current = p->Index;
                read.push_back(std::move(p));
            }
            // The old parameter objects are destroyed here, so a pointer to one must not be held
            // across this call.
            Parameters = std::move(read);
            ParameterIndex = current;
            SortParameters();
        }
        // Receivers are not read from the page: the grid's handlers change them directly as the
        // user edits. Only their order is settled here.
        if (ReceiverIndex >= 0 && ReceiverIndex < static_cast<int>(Receivers.size()))
            SortReceivers();
        if (Utility->Engine)
            Utility->Engine->SetActionIndicator(TActionIndicator::Mobile, false);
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
        // The other gateways need just their list entry. With no gateways a blank one passes on
        // and fills the page.
        if (Index != Owner->GatewayIndex && !Owner->Gateways.empty())
            return;
        f.SMSGatewayNameEdit->SetText(PlaceholderShown(Name, NamePlaceholder));
        f.SMSGatewayGroupBox->SetCaption(Name.empty() ? "SMS Gateway " : Name + " ");
        WritePageFields<TSMSGateway>(*this, f, PageFields);
        MMSConfig->WriteConfigurationToPanel();
        SaveLists();

        TListView* list = f.SMSParameterListView;
        {
            // Emptying and refilling the list would otherwise reach the selection handler with
            // parameters only half shown. The guard ends with this block, once the selection is
            // set.
            TEventGuard<TLVSelectItemEvent> quiet(list->OnSelectItem);
            // The list must be empty here, because the parameters then append themselves one after
            // another by Index.
            list->Clear();
            for (auto& p : Parameters)
                p->WriteConfigurationToPanel();
            if (Parameters.empty()) {
                // A blank parameter shows the fields' placeholders; the list stays empty.
                TSMSParameter(Utility, this, Index, 0).WriteConfigurationToPanel();
                list->Clear();
            } else if (ParameterIndex >= 0 && ParameterIndex < list->Count()) {
                list->SetItemIndex(ParameterIndex);
            }
        }

        TStringGrid* grid = f.SMSReceiverGrid;
        TEventGuard<TNotifyEvent> still(grid->OnTopLeftChanged);
        if (Receivers.empty()) {
            ShowNoReceivers(grid);
        } else {
            // The rows come before the receivers' own writes, which throw if their index has no
            // row.
            ShowReceiverRows(grid, static_cast<int>(Receivers.size()));
            for (auto& r : Receivers)
                r->WriteConfigurationToPanel();
        }
    });
}

// Boxes read through NumberOr fall back to a default on 0, while the image age, image count and
// image index keep it.
bool TMMSConfig::ReadConfigurationFromPanel()
{
    return OnPage(Utility, Owner, "TMMSConfig::ReadConfigurationFromPanel", [&](TCorvaForm& f) {
        FTPServer = ServerValue(f.MMSFTPServerEdit->Text());
        // 21 is the standard FTP control port.
        FTPPort = NumberOr(f.MMSFTPPortEdit->Text(), 21);
        FTPUsername = PlaceholderValue(f.MMSFTPUsernameEdit->Text(), "Username...");
        FTPPassword = PlaceholderValue(f.MMSFTPPasswordEdit->Text(), "Password...");
        FTPPassiveMode = f.MMSFTPPassiveModeCheckBox->Checked();
        FTPTimeout = NumberOr(f.MMSFTPTimeoutEdit->Text(), 60);
        const std::string domain = TrimText(f.MMSDomainNameEdit->Text());
        // The example is compared as it stands in the box, before NormaliseMMSPath can alter the
        // text.
        DomainName = domain == DomainExample ? std::string() : NormaliseMMSPath(domain, true, false);
        FTPFolder = PlaceholderValue(NormaliseMMSPath(f.MMSFTPFolderEdit->Text(), false, false), "Remote Folder...");
        FTPFileNamePrefix = TrimText(f.MMSFTPFileNamePrefixEdit->Text());
        if (FTPFileNamePrefix.empty())
            FTPFileNamePrefix = "Quorvane";
        // Unlike the port and the timeout, a 0 is kept here and shown again as 0.
        FTPMaximumImageAge = StrToIntSafe(TrimText(f.MMSFTPMaxImageAgeEdit->Text()));
        FTPMaximumImages = StrToIntSafe(TrimText(f.MMSFTPMaxImagesEdit->Text()));
        ImageWidth = NumberOr(f.MMSImageWidthEdit->Text(), 160);
        ImageHeight = NumberOr(f.MMSImageHeightEdit->Text(), 120);
        // The limits are applied on reading only; the write shows the stored index without
        // checking it against the camera.
        ImageIndex = BoundedImageIndex(Utility, StrToIntSafe(TrimText(f.MMSImageIndexEdit->Text())));
    });
}

bool TMMSConfig::WriteConfigurationToPanel()
{
    return OnPage(Utility, Owner, "TMMSConfig::WriteConfigurationToPanel", [&](TCorvaForm& f) {
        // The counterpart of NumberOr: a stored 0 shows as the default, so reading the page back
        // stores that default, for example 21 for the port.
        const auto number = [](int value, int zeroShows) { return std::to_string(value == 0 ? zeroShows : value); };
        f.MMSFTPServerEdit->SetText(PlaceholderShown(FTPServer, ServerPlaceholders[0]));
        f.MMSFTPPortEdit->SetText(number(FTPPort, 21));
        f.MMSFTPUsernameEdit->SetText(PlaceholderShown(FTPUsername, "Username..."));
        // The mask is set before the text, so a stored password is not shown in plain for a
        // moment. Without a password it is off, which keeps the placeholder readable.
        f.MMSFTPPasswordEdit->SetPasswordChar(FTPPassword.empty() ? 0 : '*');
        f.MMSFTPPasswordEdit->SetText(PlaceholderShown(FTPPassword, "Password..."));
        f.MMSFTPPassiveModeCheckBox->SetChecked(FTPPassiveMode);
        f.MMSFTPTimeoutEdit->SetText(number(FTPTimeout, 60));
        f.MMSDomainNameEdit->SetText(PlaceholderShown(DomainName, DomainExample));
        f.MMSFTPFolderEdit->SetText(PlaceholderShown(FTPFolder, "Remote Folder..."));
        f.MMSFTPFileNamePrefixEdit->SetText(PlaceholderShown(FTPFileNamePrefix, "Quorvane"));
        f.MMSFTPMaxImageAgeEdit->SetText(std::to_string(FTPMaximumImageAge));
        f.MMSFTPMaxImagesEdit->SetText(std::to_string(FTPMaximumImages));
        f.MMSImageWidthEdit->SetText(number(ImageWidth, 160));
        f.MMSImageHeightEdit->SetText(number(ImageHeight, 120));
        f.MMSImageIndexEdit->SetText(std::to_string(ImageIndex));
    });
}

// ---- the pages' handlers

namespace {

// The common wrapper of the page's events, so that an error in a body goes to the event error
// reporter under the handler's name. The body receives no arguments and captures what it needs.
template <class Body>
void Handler(const char* where, Body&& body)
{
    Guarded(where, EventErrorReporter(), std::forward<Body>(body));
}

// Null when the engine object or its SMS part is missing, or when no gateway is current. Each
// caller has to test for that.
TSMSGateway* CurrentGateway(TCorvaForm& f)
{
    return f.Corva && f.Corva->SMS ? f.Corva->SMS->Configuration->CurrentGateway() : nullptr;
}

// The one way from a grid row to its receiver. It gives null for the empty state's invisible row,
// for a row of -1 from a point outside the cells, and for a row past the receivers, so the
// handlers need no range checks of their own.
TSMSReceiver* ReceiverAt(TCorvaForm& f, int row)
{
    TSMSGateway* gateway = CurrentGateway(f);
    if (!gateway || !HasReceiverRows(f.SMSReceiverGrid) || row < 0 ||
        row >= static_cast<int>(gateway->Receivers.size()))
        return nullptr;
    return gateway->Receivers[static_cast<size_t>(row)].get();
}

// What a cell shows and its editor starts with.
std::string ReceiverCellText(const TSMSReceiver& r, int col)
{
    // Column 0 has no text because its tick is painted. In the code and number columns an
    // untouched placeholder holds no digits, so SetReceiverText turns it back into an empty value.
    switch (col) {
    case 1: return PlaceholderShown(TrimText(r.CountryCode), "___");
    case 2: return PlaceholderShown(TrimText(r.Receiver), "Number...");
    case 3: return PlaceholderShown(TrimText(r.Name), "Name...");
    default: return "";
    }
}

// The digits of a typed number without the zeros in front.
std::string NumberDigits(const std::string& text)
{
    // A zero is skipped only while nothing has been kept yet: "+0044 (0)20" gives "44020". A text
    // of zeros alone gives an empty number.
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0'))
            digits += c;
    return digits;
}

// Returns the grid to whole-row selection, undoing what OnEnter switched off. Adding and deleting
// call it too, so the grid ends up the same way after a button click.
void ReceiverGridExit(TCorvaForm& f)
{
    if (HasReceiverRows(f.SMSReceiverGrid))
        f.SMSReceiverGrid->SetRowSelect(true);
}

// Appends a blank receiver, makes it current and brings its row into view. It goes into the
// gateway at once, without waiting for the page to be read.
void AddReceiver(TCorvaForm& f)
{
    TSMSGateway* gateway = CurrentGateway(f);
    if (!gateway)
        return;
    // The old size is the new receiver's index, its row in the grid and the new current index, so
    // it is taken before the append.
    const int index = static_cast<int>(gateway->Receivers.size());
    gateway->Receivers.push_back(std::make_unique<TSMSReceiver>(gateway->Utility, gateway, gateway->Index, index));
    gateway->ReceiverIndex = index;
    TStringGrid* grid = f.SMSReceiverGrid;
    ShowReceiverRows(grid, index + 1);
    // The last row is scrolled to the bottom: with 10 rows of which 6 fit, the top row becomes 4
    // and rows 4 to 9 show.
    const int visible = grid->VisibleRowCount();
    if (visible < grid->RowCount())
        grid->SetTopRow(grid->RowCount() - visible);
    // Column 1, the country code, is the first one that holds text to edit.
    grid->SetCell(1, index);
    ReceiverGridExit(f);
}

void DeleteReceiver(TCorvaForm& f)
{
    TSMSGateway* gateway = CurrentGateway(f);
    TStringGrid* grid = f.SMSReceiverGrid;
    if (!gateway || !HasReceiverRows(grid))
        return;
    // The current receiver: the one Add made or the sort kept; selecting a row does not move it.
    const int i = gateway->ReceiverIndex;
    if (i < 0 || i >= static_cast<int>(gateway->Receivers.size()))
        return;
    // This destroys the receiver, so from here on the grid's row count is out of step until one of
    // the two branches below sets it.
    gateway->Receivers.erase(gateway->Receivers.begin() + i);
    if (gateway->Receivers.empty()) {
        ShowNoReceivers(grid);
        gateway->ReceiverIndex = -1;
    } else {
        // Each receiver's Index must equal its place in the list. Removing number 1 of four moves
        // the old 2 and 3 to 1 and 2.
        for (int n = i; n < static_cast<int>(gateway->Receivers.size()); ++n)
            gateway->Receivers[static_cast<size_t>(n)]->Index = n;
        // The current index normally stays and now means the receiver that moved up. Only when the
        // last one was removed must it step back to the new last.
        if (i >= static_cast<int>(gateway->Receivers.size()))
            gateway->ReceiverIndex = static_cast<int>(gateway->Receivers.size()) - 1;
        ShowReceiverRows(grid, static_cast<int>(gateway->Receivers.size()));
    }
    ReceiverGridExit(f);
}

// Paints one whole cell, since the grid's default drawing is off. Without a receiver for the row
// it paints nothing.
void DrawReceiverCell(TCorvaForm& f, int col, int row, const TRect& rect, TGridDrawState state)
{
    TSMSReceiver* r = ReceiverAt(f, row);
    if (!r)
        return;
    TStringGrid* grid = f.SMSReceiverGrid;
    TCanvas& canvas = grid->Canvas();
    const bool selected = state & gdSelected;
    canvas.Brush.Color = selected ? 13995615 : clWhite;
    canvas.FillRect(rect);
    // The tick column holds only its box, so it is finished before any text is measured.
    if (col == 0) {
        canvas.DrawCheckBox(rect, r->Enabled);
        return;
    }
    canvas.Font.Color = selected ? clWhite : clBlack;
    const std::string text = ReceiverCellText(*r, col);
    // Text is centred: 40 wide in a cell of 74 starts 17 in. Text wider than the cell would give a
    // negative offset, so it starts at the left edge and is cut with an ellipsis.
    const int x = rect.Left + std::max(0, (rect.Right - rect.Left - canvas.TextWidth(text)) / 2);
    const int y = rect.Top + std::max(0, (rect.Bottom - rect.Top - canvas.TextHeight(text)) / 2);
    canvas.TextRectEllipsis(rect, x, y, text);
}

void TickReceiver(TCorvaForm& f, int x, int y)
{
    TStringGrid* grid = f.SMSReceiverGrid;
    // Only a click within the tick column counts; one further right belongs to selecting and
    // editing.
    if (!HasReceiverRows(grid) || x > grid->ColWidths(0))
        return;
    int col = -1;
    int row = -1;
    grid->MouseToCell(x, y, col, row);
    TSMSReceiver* r = ReceiverAt(f, row);
    if (!r)
        return;
    r->Enabled = !r->Enabled;
    // The keyboard should not start editing in the tick column after a click.
    if (grid->Col() == 0)
        grid->SetCell(1, grid->Row());
    grid->Repaint();
}

// Stores a cell's text straight into the receiver, so the change is there before the page is read.
// Codes and numbers are reduced to their digits here, which also covers text that did not pass the
// key filter. Column 0 has no text and is ignored.
void SetReceiverText(TCorvaForm& f, int col, int row, const std::string& text)
{
    TSMSReceiver* r = ReceiverAt(f, row);
    if (!r)
        return;
    if (col == 1)
        r->CountryCode = NumberDigits(text);
    else if (col == 2)
        r->Receiver = NumberDigits(text);
    else if (col == 3)
        r->Name = TrimText(text);
}

// The grid's hint names what the column under the mouse edits.
std::string ReceiverColumnHint(int col)
{
    switch (col) {
    case 0: return "Enable/Disable the SMS receiver";
    case 1: return "Edit the SMS receiver Country Code";
    case 2: return "Edit the SMS receiver Phone Number";
    case 3: return "Edit the SMS receiver Name";
    default: return "Edit the SMS receiver names and numbers";
    }
}

// The columns fill the grid's width: a sideways scroll would only hide the tick column.
void KeepFirstColumnShown(TStringGrid* grid)
{
    if (grid->LeftCol() == 0)
        return;
    // Moving the left column raises the very event this runs from, so the handler is silenced
    // while the column is put back.
    TEventGuard<TNotifyEvent> still(grid->OnTopLeftChanged);
    grid->SetLeftCol(0);
}

// Accepts unaccented Latin letters, digits, hyphen, underscore and space. The bytes of any other
// letter fall outside these ranges and are refused.
bool SenderCharacter(char key)
{
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z') || key == '-' ||
           key == '_' || key == ' ';
}

}  // namespace

int ExpandedMessageLength(const std::string& text)
{
    // "$Time" is counted at the 22 characters set aside for its expansion, not at its own 5: "Hi
    // $Time" gives 3 + 22 = 25.
    const std::string expanded = StrReplace(TSearchFor("$Time"), TReplaceBy(std::string(22, '0')), text, false);
    return static_cast<int>(CharacterCount(expanded));
}

void InstallMessageMemo(TMemo* memo, const std::string& handlerPrefix)
{
    // The names are built once and copied into the handlers, which pass on only a pointer to the
    // text and so need a string that lives as long as they do.
    const std::string change = handlerPrefix + "Change";
    const std::string keyPress = handlerPrefix + "KeyPress";
    memo->OnChange = [memo, change](TObject*) {
        Handler(change.c_str(), [&] {
            memo->SetHint(std::to_string(ExpandedMessageLength(memo->Text())) + " Characters Entered");
        });
    };
    memo->OnKeyPress = [memo, keyPress](TObject*, char& key) {
        // The message comes only when the length is exactly 160, that is, for the key that would
        // add character 161. The key is not cancelled, so the user may go on typing a longer text,
        // and above 160 no further message appears.
        Handler(keyPress.c_str(), [&] {
            // A printable character: its code taken as a signed byte is 32 or more.
            if (static_cast<signed char>(key) >= 32 && ExpandedMessageLength(memo->Text()) == 160)
                Dialogs().MessageBox("Unconcatenated SMS messages may only have 160 characters.\r\n"
                                     "(Including expanded Special Strings)",
                                     "Too Many Characters", TMsgIcon::Warning, TMsgButtons::Ok);
        });
    };
}

void InstallSMSPage(TCorvaForm& form)
{
    TCorvaForm* f = &form;
    TStringGrid* grid = form.SMSReceiverGrid;
    // DrawReceiverCell paints the cells instead, since their contents live in the receivers and
    // not in the grid.
    grid->DefaultDrawing = false;
    grid->SetEditing(true);
    form.AddSMSReceiverButton->OnClick = [f](TObject*) {
        Handler("TCorvaForm::AddSMSReceiverButtonClick", [&] { AddReceiver(*f); });
    };
    form.DeleteSMSReceiverButton->OnClick = [f](TObject*) {
        Handler("TCorvaForm::DeleteSMSReceiverButtonClick", [&] { DeleteReceiver(*f); });
    };
    grid->OnDrawCell = [f](TObject*, int col, int row, const TRect& rect, TGridDrawState state) {
        Handler("TCorvaForm::SMSReceiverGridDrawCell", [&] { DrawReceiverCell(*f, col, row, rect, state); });
    };
    grid->OnMouseUp = [f](TObject*, TMouseButton, TShiftState, int x, int y) {
        Handler("TCorvaForm::SMSReceiverGridMouseUp", [&] { TickReceiver(*f, x, y); });
    };
    grid->OnMouseMove = [grid](TObject*, TShiftState, int x, int y) {
        Handler("TCorvaForm::SMSReceiverGridMouseMove", [&] {
            // Starts at -1, so a point that matches no cell falls through to the general hint.
            int col = -1;
            int row = -1;
            grid->MouseToCell(x, y, col, row);
            grid->SetHint(ReceiverColumnHint(col));
        });
    };
    grid->OnTopLeftChanged = [grid](TObject*) {
        Handler("TCorvaForm::SMSReceiverGridTopLeftChanged", [&] { KeepFirstColumnShown(grid); });
    };
    // Inside the grid single cells are selected so that they can be edited; leaving it brings back
    // whole rows.
    grid->OnEnter = [grid](TObject*) {
        Handler("TCorvaForm::SMSReceiverGridEnter", [&] { grid->SetRowSelect(false); });
    };
    grid->OnExit = [f](TObject*) { Handler("TCorvaForm::SMSReceiverGridExit", [&] { ReceiverGridExit(*f); }); };
    grid->OnKeyPress = [grid](TObject*, char& key) {
        Handler("TCorvaForm::SMSReceiverGridKeyPress", [&] {
            // In the code and number columns anything but a digit or backspace is dropped by
            // setting the key to 0. The name column takes every key.
            if ((grid->Col() == 1 || grid->Col() == 2) && !(key >= '0' && key <= '9') && key != '\b')
                key = 0;
        });
    };
    grid->OnGetEditText = [f](TObject*, int col, int row, std::string& text) {
        Handler("TCorvaForm::SMSReceiverGridGetEditText", [&] {
            // Without a receiver the editor's text is left as it was passed in.
            if (TSMSReceiver* r = ReceiverAt(*f, row))
                text = ReceiverCellText(*r, col);
        });
    };
    grid->OnSetEditText = [f](TObject*, int col, int row, const std::string& text) {
        Handler("TCorvaForm::SMSReceiverGridSetEditText", [&] { SetReceiverText(*f, col, row, text); });
    };
    // A new width changes what is left for the name column, so the widths are worked out again.
    grid->OnResize = [grid](TObject*) {
        Handler("TCorvaForm::SMSReceiverGridPanelResize", [&] { ApplyReceiverColumns(grid); });
    };

    form.SMSSenderEdit->OnKeyPress = [f](TObject*, char& key) {
        Handler("TCorvaForm::SMSSenderEditKeyPress", [&] {
            if (key == '\b')
                return;
            // Backspace has already passed above, so a full box can still be shortened. With 12
            // characters in it every other key is dropped.
            if (CharacterCount(f->SMSSenderEdit->Text()) >= 12 || !SenderCharacter(key))
                key = 0;
        });
    };
    InstallMessageMemo(form.SMSMessageMemo, "TCorvaForm::SMSMessageMemo");
    // An enciphered value is typed behind a mask.
    form.SMSParameterValueEdit->OnChange = [f](TObject*) {
        Handler("TCorvaForm::SMSParameterValueEditChange", [&] {
            // Checked at each change, so typing '#' first masks the box at once and removing it
            // shows the text again.
            const std::string text = f->SMSParameterValueEdit->Text();
            f->SMSParameterValueEdit->SetPasswordChar(!text.empty() && text[0] == '#' ? '*' : 0);
        });
    };
    form.UploadMMSImageCheckBox->OnClick = [f](TObject*) {
        Handler("TCorvaForm::UploadMMSImageCheckBoxClick",
                [&] { f->ConfigMMSButton->SetEnabled(f->UploadMMSImageCheckBox->Checked()); });
    };

    form.BackToSMSButton->OnClick = [f](TObject*) {
        // Goes through the same handler as the SMS configuration button, passing that button as
        // the one clicked.
        Handler("TCorvaForm::BackToSMSButtonClick", [&] { f->ShowHideConfigGroupBoxButtonClick(f->ConfigSMSButton); });
    };
    form.BrowseMMSWebButton->OnClick = [f](TObject*) {
        // Uses the text in the box at this moment, so a domain can be tried before the settings
        // are read from the page.
        Handler("TCorvaForm::BrowseMMSWebButtonClick",
                [&] { Dialogs().OpenUrl(TrimText(f->MMSDomainNameEdit->Text())); });
    };
}
