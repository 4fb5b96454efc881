/*
 * Joins two lists, what each control is and where it goes, into the rows that describe the main
 * window. The facts list expands into entries whose Create function runs the TMaker of the kind
 * and stores the result in the form's member of the same name. The layout list is expanded twice,
 * once for places and once for label captions. JoinRows matches places to facts by name, and
 * MainWindowRows keeps the result, whose rows point into the facts table.
 */
#include "ui/main/control_table.h"

#include "ui/main/corva_form.h"
#include "platform/exception.h"

#include <map>
#include <set>
#include <string>

namespace {

// Creates one control of kind K under parent, owned by its Qt parent; objects without a window are
// owned by the form.
template <class K>
struct TMaker
{
    // Serves kinds with a (parent, name) constructor; a kind built in another way needs a
    // specialisation, or its fact does not compile.
    static K* Make(TCorvaForm&, QWidget* parent, const char* name) { return new K(parent, name); }
};

template <>
struct TMaker<TTimer>
{
    static TTimer* Make(TCorvaForm& form, QWidget*, const char* name)
    {
        return form.Adopt(std::make_unique<TTimer>(name));
    }
};

template <>
struct TMaker<TOpenDialog>
{
    // The table names the kind TOpenDialog, but the object made is the subclass that is also a
    // TObject, since Create has to return one.
    static TOpenFileDialog* Make(TCorvaForm& form, QWidget*, const char*)
    {
        return form.Adopt(std::make_unique<TOpenFileDialog>());
    }
};

template <>
struct TMaker<TSaveDialog>
{
    static TSaveFileDialog* Make(TCorvaForm& form, QWidget*, const char*)
    {
        return form.Adopt(std::make_unique<TSaveFileDialog>());
    }
};

#if QV_HAVE_IMAGE_LIST
template <>
struct TMaker<TImageList>
{
    static TImageList* Make(TCorvaForm& form, QWidget*, const char*)
    {
        return form.Adopt(std::make_unique<TImageList>());
    }
};
#endif

#if QV_HAVE_TRAY
template <>
struct TMaker<TPopupMenu>
{
    static TPopupMenu* Make(TCorvaForm& form, QWidget*, const char* name)
    {
        return form.Adopt(std::make_unique<TPopupMenu>(name));
    }
};
// Menu items belong to the tray's menu, which is built before them.
template <>
struct TMaker<TMenuItem>
{
    // Reads form.TrayPopupMenu, which is set only once the menu's own Create has run. The item
    // starts with an empty caption.
    static TMenuItem* Make(TCorvaForm& form, QWidget*, const char* name)
    {
        return form.TrayPopupMenu->Add(name, "");
    }
};
template <>
struct TMaker<TTrayIcon>
{
    static TTrayIcon* Make(TCorvaForm& form, QWidget*, const char* name)
    {
        return form.Adopt(std::make_unique<TTrayIcon>(name));
    }
};
#endif

// The video components report the failures of their threads through the form, which takes them
// to the user-interface thread.
template <>
struct TMaker<TVLDSCapture>
{
    static TVLDSCapture* Make(TCorvaForm& form, QWidget*, const char*)
    {
        // The reporter is handed over at construction, so the form must be able to supply it by
        // the time this row is created.
        return form.Adopt(std::make_unique<TVLDSCapture>(SystemV4l2Device(), form.VideoErrorReporter()));
    }
};
template <>
struct TMaker<TVLGenericGen>
{
    static TVLGenericGen* Make(TCorvaForm& form, QWidget*, const char*)
    {
        return form.Adopt(std::make_unique<TVLGenericGen>(form.VideoErrorReporter()));
    }
};
template <>
struct TMaker<TVLGenericFilter>
{
    static TVLGenericFilter* Make(TCorvaForm& form, QWidget*, const char*)
    {
        return form.Adopt(std::make_unique<TVLGenericFilter>(form.VideoErrorReporter()));
    }
};
template <>
struct TMaker<TVLRotate>
{
    static TVLRotate* Make(TCorvaForm& form, QWidget*, const char*) { return form.Adopt(std::make_unique<TVLRotate>()); }
};
template <>
struct TMaker<TVLDSVideoLogger>
{
    static TVLDSVideoLoggerObject* Make(TCorvaForm& form, QWidget*, const char*)
    {
        return form.Adopt(std::make_unique<TVLDSVideoLoggerObject>());
    }
};
template <>
struct TMaker<TVLMotionDetect>
{
    static TVLMotionDetectObject* Make(TCorvaForm& form, QWidget*, const char*)
    {
        return form.Adopt(std::make_unique<TVLMotionDetectObject>(form.VideoErrorReporter()));
    }
};

}  // namespace

// The bare name serves three times: as the published name, as the name given to the maker and as
// the form's member. For TrayPopupMenu the result is stored in form.TrayPopupMenu, so a name
// without such a member does not compile. The lambda captures nothing, which lets it become the
// plain function pointer Create.
#define QV_FACT(page, name, kind, text, hint, flags)                                                     \
    TControlFact{page, #name, #kind, text, hint, flags, 0, 0,                                                 \
                 [](TCorvaForm& form, QWidget* parentWidget) -> TObject* {                                     \
                     auto* made = TMaker<kind>::Make(form, parentWidget, #name);                               \
                     form.name = made;                                                                         \
                     return made;                                                                              \
                 }},
// The kind is fixed, and max travels in the Interval field, which track bars use for the top of
// their range.
#define QV_TRACKBAR(page, name, hint, flags, max, position)                                                        \
    TControlFact{page, #name, "TTrackBar", "", hint, flags, max, position,                                    \
                 [](TCorvaForm& form, QWidget* parentWidget) -> TObject* {                                     \
                     auto* made = TMaker<TTrackBar>::Make(form, parentWidget, #name);                          \
                     form.name = made;                                                                         \
                     return made;                                                                              \
                 }},
#define QV_TIMER(name, interval)                                                                              \
    TControlFact{"", #name, "TTimer", "", "", 0, interval, 0,                                                 \
                 [](TCorvaForm& form, QWidget* parentWidget) -> TObject* {                                     \
                     auto* made = TMaker<TTimer>::Make(form, parentWidget, #name);                             \
                     form.name = made;                                                                         \
                     return made;                                                                              \
                 }},

const std::vector<TControlFact>& MainWindowFacts()
{
    // Built on the first call and constant from then on. Rows hold pointers to these elements, so
    // the vector must not grow or be reordered afterwards.
    static const std::vector<TControlFact> facts = {
#include "ui/main/control_facts.inc"
    };
    return facts;
}

#undef QV_FACT
#undef QV_TRACKBAR
#undef QV_TIMER
// Only the name is turned into a string here; parent and label are passed on as written. No form
// member is involved, so a misspelt name compiles and is first noticed by JoinRows.
#define QV_PLACE(name, parent, label, place) TControlPlace{#name, parent, label, place},
// Expands to nothing, so the caption lines of the shared list add no places.
#define QV_CAPTION(label, field)

const std::vector<TControlPlace>& MainWindowLayout()
{
    static const std::vector<TControlPlace> layout = {
#include "ui/main/control_layout.inc"
    };
    return layout;
}

#undef QV_PLACE
#undef QV_CAPTION
// Now the other way round: the same list is read again, with places dropped and captions kept.
#define QV_PLACE(name, parent, label, place)
#define QV_CAPTION(label, field) TCaptionedField{#label, #field},

const std::vector<TCaptionedField>& MainWindowCaptions()
{
    static const std::vector<TCaptionedField> captions = {
#include "ui/main/control_layout.inc"
    };
    return captions;
}

namespace {

std::vector<TControlRow> JoinRows()
{
    // The first fact of a name wins, as emplace does not replace an entry.
    std::map<std::string, const TControlFact*> byName;
    for (const TControlFact& fact : MainWindowFacts())
        byName.emplace(fact.Name, &fact);
    std::vector<TControlRow> rows;
    std::set<std::string> placed;
    // Placed controls come first and in layout order, not in the order of the facts.
    for (const TControlPlace& place : MainWindowLayout()) {
        const auto found = byName.find(place.Name);
        // A place without a fact stops the join. The static in MainWindowRows then stays
        // uninitialised, so a later call tries again and throws again.
        if (found == byName.end())
            throw Exception(std::string("No fact for the placed control ") + place.Name);
        placed.insert(place.Name);
        rows.push_back(TControlRow{found->second, place.Parent, place.Label, place.Place});
    }
    // Facts without a place follow in their own order, as objects without a window. Menu items get
    // the tray menu as parent, the others the form. The kind is compared as std::string because
    // comparing two char pointers would compare addresses.
    for (const TControlFact& fact : MainWindowFacts())
        if (!placed.count(fact.Name))
            rows.push_back(TControlRow{&fact, fact.Kind == std::string("TMenuItem") ? "TrayPopupMenu" : "", "",
                                       NonVisual()});
    return rows;
}

}  // namespace

const std::vector<TControlRow>& MainWindowRows()
{
    // The join runs once, on the first call; later calls return the same rows.
    static const std::vector<TControlRow> rows = JoinRows();
    return rows;
}
