/*
 * Gives the text fields of the settings form their shared behaviour from two constant tables, one
 * for what happens on entry and one for which typed keys are let through. InstallPageFields walks
 * both tables once, looks each field up by name and attaches a closure that remembers its row.
 * Later, entering a field leads through the guard to OnEntry, and a key press leads through the
 * guard to PassesCharSet. The handler names built here label error reports; they are not used to
 * find a function. PlaceholderValue and PlaceholderShown translate between a stored value and the
 * text on the page, where an empty value appears as its placeholder.
 */
#include "ui/settings/page_fields.h"

#include "platform/exception.h"
#include "runtime/text_helpers.h"
#include "toolkit/combo_box.h"
#include "toolkit/edit.h"
#include "toolkit/memo.h"
#include "ui/main/corva_form.h"

#include <cstring>

namespace {

using V = TEntryVariant;

// "Quorvane" is the product word every file-name prefix starts from.
const std::vector<TEntryMember> Entries = {
    {"IpCameraNameEdit", "Camera Name...", V::Placeholder},
    {"IpCameraBaseUrlEdit", "Base URL...", V::Placeholder},
    {"IpCameraImageUrlEdit", "Image URL...", V::Placeholder},
    {"IpCameraZoomInUrlEdit", "Zoom In URL...", V::Placeholder},
    {"IpCameraZoomOutUrlEdit", "Zoom Out URL...", V::Placeholder},
    {"IpCameraPanLeftUrlEdit", "Pan Left URL...", V::Placeholder},
    {"IpCameraPanRightUrlEdit", "Pan Right URL...", V::Placeholder},
    {"IpCameraTiltUpUrlEdit", "Tilt Up URL...", V::Placeholder},
    {"IpCameraTiltDownUrlEdit", "Tilt Down URL...", V::Placeholder},
    {"IpCameraUsernameEdit", "Username...", V::Placeholder},
    // Masked like every other password field, so a password typed here is never shown.
    {"IpCameraPasswordEdit", "Password...", V::PasswordPlaceholder},
    {"SMSGatewayNameEdit", "Gateway Name...", V::Placeholder},
    {"SMSURLEdit", "Gateway URL...", V::Placeholder},
    {"SMSMessageMemo", "SMS Message...", V::PlaceholderMemo},
    {"SMSParameterNameEdit", "Name...", V::Placeholder},
    {"SMSParameterValueEdit", "Value...", V::Placeholder},
    {"SMSSenderEdit", "\"From\" Number/Name...", V::Placeholder},
    // The text the MMS settings write for no server, not the field's first text.
    {"MMSFTPServerEdit", "FTP Server URL...", V::Placeholder},
    {"MMSFTPUsernameEdit", "Username...", V::Placeholder},
    {"MMSFTPPasswordEdit", "Password...", V::PasswordPlaceholder},
    {"MMSFTPFolderEdit", "Remote Folder...", V::Placeholder},
    {"MMSFTPFileNamePrefixEdit", "Quorvane", V::DefaultRestoring},
    {"MMSDomainNameEdit", "www.yourdomain.com/mms/", V::DefaultRestoring},
    {"EmailServerEdit", "Email Server URL...", V::Placeholder},
    {"EmailUsernameEdit", "Username...", V::Placeholder},
    {"EmailPasswordEdit", "Password...", V::PasswordPlaceholder},
    {"EmailFileNamePrefixEdit", "Quorvane", V::DefaultRestoring},
    {"EmailReceiverNameEdit", "\"To\" Name...", V::Placeholder},
    {"EmailReceiverEdit", "\"To\" Address...", V::Placeholder},
    {"EmailSenderNameEdit", "\"From\" Name...", V::Placeholder},
    {"EmailSenderEdit", "\"From\" Address...", V::Placeholder},
    {"EmailSubjectEdit", "Email Subject...", V::Placeholder},
    {"EmailMessageMemo", "Email Message...", V::PlaceholderMemo},
    {"FTPServerEdit", "FTP Server...", V::Placeholder},
    {"FTPUsernameEdit", "Username...", V::Placeholder},
    {"FTPPasswordEdit", "Password...", V::PasswordPlaceholder},
    {"FTPFolderEdit", "Remote Folder...", V::Placeholder},
    {"FTPFileNamePrefixEdit", "Quorvane", V::DefaultRestoring},
    {"HTTPProxyServerEdit", "HTTP Proxy Server...", V::Placeholder},
    {"HTTPProxyUsernameEdit", "Username...", V::Placeholder},
    {"HTTPProxyPasswordEdit", "Password...", V::PasswordPlaceholder},
    {"FTPProxyServerEdit", "FTP Proxy Server...", V::Placeholder},
    {"FTPProxyUsernameEdit", "Username...", V::Placeholder},
    {"FTPProxyPasswordEdit", "Password...", V::PasswordPlaceholder},
    {"RunProgramEdit", "Program to Run...", V::Placeholder},
    {"RemoteURLEdit", "Remote Web Page URL...", V::Placeholder},
    {"RemoteINIFileEdit", "Configuration File Name...", V::Placeholder},
    {"FTPRemoteServerEdit", "FTP Server...", V::Placeholder},
    {"FTPRemoteUsernameEdit", "Username...", V::Placeholder},
    {"FTPRemotePasswordEdit", "Password...", V::PasswordPlaceholder},
    {"FTPRemoteFolderEdit", "Remote Folder...", V::Placeholder},
    {"ScheduleNameEdit", "Schedule Name...", V::Placeholder},
    {"SMSPanicMemo", "Panic SMS Message...", V::PlaceholderMemo},
    {"KlaxonWavFileEdit", "Ruzado Audio Wave File Pathname...", V::Placeholder},
    {"SwipeCardCodeEdit", "Swipe Card Passphrase...", V::PasswordPlaceholder},
    {"KeyPadCodeEdit", "Key Pad Pass Code...", V::PasswordPlaceholder},
    {"WebServerUsernameEdit", "Username...", V::Placeholder},
    {"WebServerPasswordEdit", "Password...", V::PasswordPlaceholder},
    {"FileNamePrefixEdit", "Quorvane", V::DefaultRestoring},
    {"WindowTitleEdit", "Window Title...", V::Placeholder},
    {"ConfigPasswordEdit", "Password...", V::PasswordPlaceholder},
    {"WindowsUsernameEdit", "Username...", V::Placeholder},
    {"WindowsPasswordEdit", "Password...", V::PasswordPlaceholder},
    {"InternetCheckAddressEdit", "Server Address...", V::Placeholder},
    {"ConfigFileNameEdit", "Configuration File Name...", V::Placeholder},
    {"RecordedImagePrefixEdit", "Quorvane", V::DefaultRestoring},
};

using S = TCharSet;

// Rows whose handler is the field's own take the name from the field.
const std::vector<TFilterMember> Filters = {
    {"NumMotionsEdit", nullptr, S::Digits},
    {"NumSecondsEdit", nullptr, S::Digits},
    {"ActivationDelayEdit", nullptr, S::Digits},
    {"NotificationDelayEdit", nullptr, S::Digits},
    {"CameraFrameNumberEdit", nullptr, S::Digits},
    {"CameraFrameSecondsEdit", nullptr, S::Digits},
    {"TriggerDelayEdit", nullptr, S::Digits},
    {"NumImagesBeforeEdit", nullptr, S::Digits},
    {"NumImagesAfterEdit", nullptr, S::Digits},
    {"MaxImageAgeEdit", nullptr, S::Digits},
    {"MaxImagesEdit", nullptr, S::Digits},
    {"MaxRecordedImageAgeEdit", nullptr, S::Digits},
    {"MaxRecordedImagesEdit", nullptr, S::Digits},
    {"EmailServerPortEdit", nullptr, S::Digits},
    {"FTPPortEdit", nullptr, S::Digits},
    {"FTPMaxImageAgeEdit", nullptr, S::Digits},
    {"FTPMaxImagesEdit", nullptr, S::Digits},
    {"FTPTimeoutEdit", nullptr, S::Digits},
    {"HTTPProxyPortEdit", nullptr, S::Digits},
    {"FTPProxyPortEdit", nullptr, S::Digits},
    {"MMSFTPPortEdit", nullptr, S::Digits},
    {"MMSFTPTimeoutEdit", nullptr, S::Digits},
    {"MMSFTPMaxImagesEdit", nullptr, S::Digits},
    {"MMSFTPMaxImageAgeEdit", nullptr, S::Digits},
    {"MMSImageWidthEdit", nullptr, S::Digits},
    {"MMSImageHeightEdit", nullptr, S::Digits},
    {"PushButtonCountEdit", nullptr, S::Digits},
    {"RemoteIntervalEdit", nullptr, S::Digits},
    {"FTPRemotePortEdit", nullptr, S::Digits},
    {"SirenWarningIntervalEdit", nullptr, S::Digits},
    {"WebServerPortEdit", nullptr, S::Digits},
    {"IpCameraNumberEdit", nullptr, S::Digits},
    {"IpCameraPortEdit", nullptr, S::Digits},
    {"IpCameraTimeoutEdit", nullptr, S::Digits},
    {"IpCameraCmdTimeoutEdit", nullptr, S::Digits},
    {"ConnectionCheckPeriodEdit", nullptr, S::Digits},
    {"MaxConnectionFailsEdit", nullptr, S::Digits},
    {"MaxAlertsEdit", nullptr, S::Digits},
    {"MaxAlertsPeriodEdit", nullptr, S::Digits},
    {"MotionGridRowsEdit", nullptr, S::Digits},
    {"MotionGridColsEdit", nullptr, S::Digits},
    {"CountMoreFilterEdit", "FTPPortEditKeyPress", S::Digits},
    {"CameraPanValueEdit", "CameraPTZValueEditKeyPress", S::Digits},
    {"CameraTiltValueEdit", "CameraPTZValueEditKeyPress", S::Digits},
    {"CameraZoomValueEdit", "CameraPTZValueEditKeyPress", S::Digits},
    {"MaxCpuUsageEdit", nullptr, S::DecimalDigits},
    {"RecorderFrameIntervalEdit", nullptr, S::DecimalDigits},
    {"MMSImageIndexEdit", nullptr, S::SignedDigits},
    {"VideoSizeComboBox", nullptr, S::VideoSize},
    {"SMSURLEdit", nullptr, S::Url},
    {"RemoteURLEdit", nullptr, S::Url},
    {"FTPFolderEdit", nullptr, S::Folder},
    {"FTPRemoteFolderEdit", nullptr, S::Folder},
    {"MMSFTPFolderEdit", nullptr, S::FolderWithBlank},
    {"MMSDomainNameEdit", nullptr, S::Domain},
    {"MMSFTPServerEdit", nullptr, S::Host},
    {"MMSFTPUsernameEdit", nullptr, S::Account},
    {"MMSFTPPasswordEdit", nullptr, S::Account},
    {"WebServerUsernameEdit", nullptr, S::Account},
    {"WebServerPasswordEdit", nullptr, S::Account},
    {"KeyPadCodeEdit", nullptr, S::Code},
    {"SMSParameterNameEdit", nullptr, S::Code},
    {"SwipeCardCodeEdit", nullptr, S::Passphrase},
    {"SMSParameterValueEdit", nullptr, S::ParameterValue},
    {"EmailFileNamePrefixEdit", nullptr, S::NoBlank},
    {"FTPFileNamePrefixEdit", nullptr, S::NoBlank},
    {"MMSFTPFileNamePrefixEdit", nullptr, S::NoBlank},
};

// Plain range tests rather than the C library's isdigit family, so the result does not depend on
// the locale, and negative values simply fall outside the ranges.
bool IsDigit(signed char c) { return c >= '0' && c <= '9'; }
bool IsLetter(signed char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAlnum(signed char c) { return IsDigit(c) || IsLetter(c); }
// The test for c > 0 must stay in front of strchr: strchr also matches the terminating zero of the
// set, so a key of 0 would otherwise count as a member. It rejects negative characters as well.
bool OneOf(signed char c, const char* set) { return c > 0 && std::strchr(set, c) != nullptr; }

// The ASCII blank and control characters, as the memo's trim removes them.
std::string TrimmedMemoText(const TMemo& memo) { return TrimText(memo.Text()); }

// Decides by the sender's actual class first and by the row's variant second. A sender that is
// neither a memo nor an edit, or is null, fails both casts and raises the exception.
void OnEntry(TObject* sender, const TEntryMember& member)
{
    if (auto* memo = dynamic_cast<TMemo*>(sender)) {
        // Only a row marked as a memo placeholder may clear a memo. The trim matters because a
        // memo's text can end in a line break: "SMS Message..." followed by CR LF still equals the
        // placeholder and is cleared.
        if (member.Variant == V::PlaceholderMemo && TrimmedMemoText(*memo) == member.Text)
            memo->SetText("");
        // A memo is finished here whether or not it was cleared; going on would reach the edit
        // cast and its exception.
        return;
    }
    auto* edit = dynamic_cast<TEdit*>(sender);
    if (!edit)
        throw Exception("Sender is not a text field");
    const std::string text = edit->Text();
    switch (member.Variant) {
    case V::Placeholder:
        // The comparison is exact and untrimmed, so "Username..." is cleared while "Username" or a
        // value the user entered stays. The table text must therefore match, character for
        // character, the placeholder other code puts into the field.
        if (text == member.Text)
            edit->SetText("");
        break;
    case V::PasswordPlaceholder:
        if (text == member.Text) {
            // The placeholder has to be readable, so masking starts only when it is about to go.
            // The mask is set before the text is cleared, so that whatever is typed next is
            // already hidden. Nothing in this function takes the mask off again, and a field that
            // holds another text keeps the mask it has.
            edit->SetPasswordChar('*');
            edit->SetText("");
        }
        break;
    case V::DefaultRestoring:
        // This variant works the other way round from the placeholders: entering fills an empty
        // field instead of emptying a filled one. An empty FTPFileNamePrefixEdit becomes
        // "Quorvane", while "Garden" is left as it is.
        if (text.empty())
            edit->SetText(member.Text);
        break;
    // An edit whose row carries the memo variant is left unchanged; the case is listed so that the
    // switch names every variant.
    case V::PlaceholderMemo: break;
    }
}

}  // namespace

// The reference stays valid for the rest of the program, because the table is a constant with
// static storage and is never resized.
const std::vector<TEntryMember>& EntryMembers()
{
    return Entries;
}

const std::vector<TFilterMember>& FilterMembers()
{
    return Filters;
}

bool PassesCharSet(TCharSet set, char key)
{
    // The conversion makes the outcome independent of whether plain char is signed on the
    // platform. A byte of 0xE9, for example, becomes -23, which fails the digit and letter ranges
    // as well as OneOf.
    const auto c = static_cast<signed char>(key);
    // Tested before the sets, so that no row can take away the means of correcting a typing
    // mistake.
    if (c == '\b')
        return true;
    // Each key is judged by itself, without the text already in the field. The sets limit which
    // characters occur, not their order or number: with DecimalDigits both "1.5" and "1.2.3" can
    // be typed, so code that reads a number still has to parse it.
    switch (set) {
    case S::Digits: return IsDigit(c);
    case S::DecimalDigits: return IsDigit(c) || c == '.';
    case S::SignedDigits: return IsDigit(c) || c == '-';
    case S::VideoSize: return IsDigit(c) || c == ' ' || c == 'x';
    case S::Url: return IsAlnum(c) || OneOf(c, "-./:_~ ");
    // The doubled backslash is one character in the set. Folders accept both kinds of slash,
    // whereas the Url and Domain sets accept only the forward one.
    case S::Folder: return IsAlnum(c) || OneOf(c, "-./\\_~");
    case S::FolderWithBlank: return IsAlnum(c) || OneOf(c, "-./\\_~ ");
    case S::Domain: return IsAlnum(c) || OneOf(c, "-./_~ ");
    case S::Host: return IsAlnum(c) || OneOf(c, "-._~ ");
    case S::Account: return IsAlnum(c) || OneOf(c, "-._");
    case S::Code: return IsAlnum(c) || OneOf(c, "-_");
    case S::Passphrase: return IsAlnum(c) || OneOf(c, "-_ ");
    case S::ParameterValue: return IsAlnum(c) || OneOf(c, "-_ #$=");
    // The one set defined by exclusion: everything but the blank passes, including control
    // characters and negative values.
    case S::NoBlank: return c != ' ';
    }
    // Reached only when the set holds a value outside the enumeration; such a key is refused.
    return false;
}

// Trims before comparing, unlike OnEntry, so "  Username...  " also reads as empty. A real value
// that happens to equal the placeholder cannot be told apart from it and is read as empty too. The
// placeholder must not be null.
std::string PlaceholderValue(const std::string& text, const char* placeholder)
{
    std::string trimmed = TrimText(text);
    return trimmed == placeholder ? std::string() : trimmed;
}

// The counterpart of PlaceholderValue: an empty value shown this way reads back as empty when the
// same placeholder is given to both. The value itself is not trimmed here.
std::string PlaceholderShown(const std::string& value, const char* placeholder)
{
    return value.empty() ? std::string(placeholder) : value;
}

// For the row of EmailServerEdit this gives "TCorvaForm::EmailServerEditEnter".
std::string EntryHandlerName(const TEntryMember& member)
{
    return std::string("TCorvaForm::") + member.Field + "Enter";
}

// A null Handler falls back to the field's own name. FTPPortEdit gives
// "TCorvaForm::FTPPortEditKeyPress", and CountMoreFilterEdit, which names that handler explicitly,
// gives the same text, so a report from either field carries the same label.
std::string FilterHandlerName(const TFilterMember& member)
{
    return std::string("TCorvaForm::") + (member.Handler ? member.Handler : std::string(member.Field) + "KeyPress");
}

void InstallPageFields(TCorvaForm& form)
{
    for (const TEntryMember& member : Entries) {
        // The cast gives null both when no component has the name and when the component is not a
        // control, so one test covers both cases.
        auto* control = dynamic_cast<TControl*>(form.FindComponent(member.Field));
        if (!control) {
            // A missing field is reported and skipped, so the remaining rows are still bound.
            EventErrorReporter()("TCorvaForm::InstallPageFields", std::string("No field ") + member.Field);
            continue;
        }
        const std::string where = EntryHandlerName(member);
        // The row may be captured by reference because the table lives as long as the program. The
        // name is captured by value: it is a local of this loop pass, and c_str() must still point
        // to live text when the handler runs.
        control->OnEnter = [&member, where](TObject* sender) {
            Guarded(where.c_str(), EventErrorReporter(), [&] { OnEntry(sender, member); });
        };
    }
    // A field may stand in both tables, as SMSURLEdit does, because the first loop sets OnEnter
    // and this one sets OnKeyPress.
    for (const TFilterMember& member : Filters) {
        auto* control = dynamic_cast<TControl*>(form.FindComponent(member.Field));
        if (!control) {
            EventErrorReporter()("TCorvaForm::InstallPageFields", std::string("No field ") + member.Field);
            continue;
        }
        const std::string where = FilterHandlerName(member);
        const TCharSet set = member.Set;
        control->OnKeyPress = [set, where](TObject*, char& key) {
            Guarded(where.c_str(), EventErrorReporter(), [&] {
                // A refused key is overwritten with 0 through the reference, which is how the
                // caller learns of it; an accepted key is left untouched.
                if (!PassesCharSet(set, key))
                    key = 0;
            });
        };
    }
}
