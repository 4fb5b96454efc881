// The exchange of the swipe-card and key-pad pages (ui/main/pages/swipecard.inc, keypad.inc).
#include "ui/pages/code_reader_page.h"

#include "alarmio/code_reader.h"
#include "alarmio/swipe_card.h"
#include "platform/guard.h"
#include "toolkit/list_view.h"
#include "ui/main/corva_form.h"
#include "ui/pages/page_exchange.h"
#include "ui/settings/simple_list_editor.h"

namespace {

// Tells the two readers apart by the address of their shared Traits object, so whatever is not
// TSwipeCard::Kind gets the key-pad page. It dereferences owner, which must not be null here.
TCodePage PageOf(TCorvaForm& f, const TCodeReader* owner)
{
    return &owner->Traits == &TSwipeCard::Kind ? SwipeCardPage(f) : KeyPadPage(f);
}

// Accepts a null owner and falls back to the base class name, so an error can still be labelled.
std::string Where(const TCodeReader* owner, const char* operation)
{
    return std::string(owner ? owner->ClassName : "TCodeReader") + operation;
}

}  // namespace

void CodeListResize(TListView& list, const char* handler)
{
    // A list without columns is left alone, since there is no column 0 to widen.
    Guarded(handler, EventErrorReporter(), [&] {
        if (list.ColumnCount() > 0)
            list.Column(0)->SetWidth(list.Width());
    });
}

bool TCodeReader::TConfiguration::ReadConfigurationFromPanel()
{
    // A named local keeps the text behind c_str() alive for the whole OnPage call.
    const std::string where = Where(Owner, "::TConfiguration::ReadConfigurationFromPanel");
    return OnPage(Utility, Owner, where.c_str(), [&](TCorvaForm& f) {
        const TCodePage page = PageOf(f, Owner);
        Position = 0;
        Enable = page.Enable->Checked();
        EnableStartStopAll = true;
        // Both vectors are rebuilt in row order, so index i in each means the same row.
        CodeEnabled.clear();
        Codes.clear();
        for (int i = 0; i < page.List->Count(); ++i) {
            const TListItem& row = *page.List->Item(i);
            Codes.push_back(MaskedEntry(row));
            CodeEnabled.push_back(row.Checked() ? 1 : 0);
        }
    });
}

bool TCodeReader::TConfiguration::WriteConfigurationToPanel()
{
    const std::string where = Where(Owner, "::TConfiguration::WriteConfigurationToPanel");
    return OnPage(Utility, Owner, where.c_str(), [&](TCorvaForm& f) {
        const TCodePage page = PageOf(f, Owner);
        page.StartStopAll->SetChecked(EnableStartStopAll);
        // The placeholder shows; a code typed later is masked.
        page.Field->SetPasswordChar(0);
        page.Field->SetText(page.Placeholder);
        if (&Owner->Traits == &TSwipeCard::Kind) {
            f.HashCodeEdit->SetText("");
            f.SwipeCardProgramButton->SetEnabled(false);
        }
        TListView& list = *page.List;
        // Ends the update from its destructor, so the list is released even if adding a row
        // throws.
        struct TUpdate
        {
            TListView& list;
            ~TUpdate() { list.EndUpdate(); }
        };
        {
            list.BeginUpdate();
            const TUpdate end{list};
            list.Clear();
            // CodeEnabled may be shorter than Codes: with three codes and two flags, the third row
            // is added unticked.
            for (std::size_t i = 0; i < Codes.size(); ++i)
                AddMaskedRow(list, Codes[i])->SetChecked(i < CodeEnabled.size() && CodeEnabled[i]);
            list.SetItemIndex(-1);
        }
        // Last: the box's handler refuses to tick it while the list is empty.
        page.Enable->SetChecked(Enable);
    });
}
