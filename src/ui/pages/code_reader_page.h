// The swipe-card and key-pad pages: one exchange over the controls of either page. Rows are
// masked: a code is never shown in clear on these pages.
#pragma once

#include <functional>
#include <string>

class TCheckBox;
class TCodeReader;
class TCorvaForm;
class TEdit;
class TListView;

// The controls of one code page.
struct TCodePage
{
    TCheckBox* Enable;
    TCheckBox* StartStopAll;
    TListView* List;
    TEdit* Field;
    const char* Placeholder;
};

TCodePage SwipeCardPage(TCorvaForm& form);
TCodePage KeyPadPage(TCorvaForm& form);

// The single column of a code list takes the list's width.
void CodeListResize(TListView& list, const char* handler);

// Binds the swipe-card page's Program button and list resize; selection shows the card code
// (SwipeCardSelected, for the list editor's rules).
void InstallSwipeCardPage(TCorvaForm& form);
std::function<void(const std::string& passphrase)> SwipeCardSelected(TCorvaForm& form);
// Binds the key-pad list's resize.
void InstallKeyPadPage(TCorvaForm& form);
