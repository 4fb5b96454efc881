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

// The video components report the failures of their threads through the form, which takes them
// to the user-interface thread.
template <>
struct TMaker<TVLDSCapture>
{
    static TVLDSCapture* Make(TCorvaForm& form, QWidget*, const char*)
    {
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
