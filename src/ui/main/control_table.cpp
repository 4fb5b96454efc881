#include "ui/main/control_table.h"

#include "ui/main/corva_form.h"

namespace {

// Creates one control of kind K under parent, owned by its Qt parent; objects without a window are
// owned by the form.
template <class K>
struct TMaker
{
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

}  // namespace

#define QV_CONTROL(page, name, kind, parent, text, label, hint, flags, place)                                  \
    TControlRow{page, #name, #kind, parent, text, label, hint, flags, 0, place,                                \
                [](TCorvaForm& form, QWidget* parentWidget) -> TObject* {                                      \
                    auto* made = TMaker<kind>::Make(form, parentWidget, #name);                                \
                    form.name = made;                                                                          \
                    return made;                                                                               \
                }},
#define QV_TIMER(name, interval)                                                                              \
    TControlRow{"", #name, "TTimer", "", "", "", "", 0, interval, NonVisual(),                                 \
                [](TCorvaForm& form, QWidget* parentWidget) -> TObject* {                                      \
                    auto* made = TMaker<TTimer>::Make(form, parentWidget, #name);                              \
                    form.name = made;                                                                          \
                    return made;                                                                               \
                }},

const std::vector<TControlRow>& MainWindowRows()
{
    static const std::vector<TControlRow> rows = {
#include "ui/main/control_members.inc"
    };
    return rows;
}
