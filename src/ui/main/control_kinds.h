// Every kind of control the main window and its pages are built from, and the one row type of the
// tables that describe them.
#pragma once

#include "toolkit/align_layout.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/dialog_service.h"
#include "toolkit/draw_grid.h"
#include "toolkit/edit.h"
#include "toolkit/glyph_button.h"
#include "toolkit/group_box.h"
#include "toolkit/header_button.h"
#include "toolkit/label.h"
#include "toolkit/led.h"
#include "toolkit/list_view.h"
#include "toolkit/memo.h"
#include "toolkit/panel.h"
#include "toolkit/radio_button.h"
#include "toolkit/radio_group.h"
#include "toolkit/scroll_box.h"
#include "toolkit/timer.h"
#include "toolkit/track_bar.h"
#include "toolkit/up_down.h"
#include "ui/controls/corva_string_grid.h"
#include "ui/controls/custom_canvas_frame.h"
#include "ui/controls/custom_title_bar.h"
#include "ui/controls/status_line.h"
#include "ui/main/title_bar_panel.h"
#include "video/avi_writer.h"
#include "video/vl_ds_capture.h"
#include "video/vl_generic_filter.h"
#include "video/vl_generic_gen.h"
#include "video/vl_motion_detect.h"
#include "video/vl_rotate.h"

// Kinds that come with the toolkit's picture, image-list and notification-area controls.
#if __has_include("toolkit/image_control.h")
#include "toolkit/image_control.h"
#define QV_HAVE_IMAGE 1
#else
#define QV_HAVE_IMAGE 0
#endif
#if __has_include("toolkit/image_list.h")
#include "toolkit/image_list.h"
#define QV_HAVE_IMAGE_LIST 1
#else
#define QV_HAVE_IMAGE_LIST 0
#endif
#if __has_include("toolkit/tray_icon.h") && __has_include("toolkit/menu.h")
#include "toolkit/menu.h"
#include "toolkit/tray_icon.h"
#define QV_HAVE_TRAY 1
#else
#define QV_HAVE_TRAY 0
#endif

// The shared file dialogs are objects of the form like its timers.
// The configuration file's dialog: a new file's name is a choice too (a new copy's own file).
class TOpenFileDialog : public TObject, public TOpenDialog
{
public:
    TOpenFileDialog() { FileMustExist = false; }
};
class TSaveFileDialog : public TObject, public TSaveDialog
{
};

// The motion detectors are objects of the form like its other video components.
class TVLMotionDetectObject : public TObject, public TVLMotionDetect
{
public:
    using TVLMotionDetect::TVLMotionDetect;
};

class TVLDSVideoLoggerObject : public TObject, public TVLDSVideoLogger
{
};

class TCorvaForm;

// Initial state of a row's control.
enum TRowFlag : unsigned {
    rfDisabled = 1,  // Enabled false
    rfHidden = 2,    // Visible false
    rfChecked = 4,   // check boxes and radio buttons ticked
    rfPassword = 8,  // edits show '*' for every character
    rfEditable = 16, // combo boxes take typed text besides their items
    rfTime = 32,     // date-time pickers show and edit the time of day
};

// Where a row's control goes in its parent.
//   Dock      alTop/alBottom/alLeft/alRight/alClient: docked with Size; alNone: at Left, Top with
//             Width, Height
//   Grid      true: in the parent's grid at Row, column Col, spanning Span columns; the row's
//             Label, when there is one, stands before the control in the same cell; Span 0: on
//             the line of that Row (see Flow)
//   NonVisual true: an object of the form without a window (timers, dialogs)
struct TPlace
{
    TAlign Dock = TAlign::alNone;
    int Size = 0;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Grid = false;
    int Row = 0;
    int Col = 0;
    int Span = 1;
    bool NonVisual = false;
};

constexpr TPlace Docked(TAlign dock, int size) { return TPlace{dock, size}; }
constexpr TPlace At(int left, int top, int width, int height) { return TPlace{TAlign::alNone, 0, left, top, width, height}; }
constexpr TPlace Cell(int row, int col, int span = 1)
{
    TPlace place;
    place.Grid = true;
    place.Row = row;
    place.Col = col;
    place.Span = span;
    return place;
}
// A control of a sentence-like line of a page: the controls of one row stand side by side, ordered
// by position, across the whole width of the grid.
constexpr TPlace Flow(int row, int position)
{
    TPlace place;
    place.Grid = true;
    place.Row = row;
    place.Col = position;
    place.Span = 0;
    return place;
}
// A control standing before the field of a page cell, where the field's label would stand (a
// date's enable box before its picker): placed after the field, it takes the cell's label column.
constexpr TPlace Before(int row, int col)
{
    TPlace place;
    place.Grid = true;
    place.Row = row;
    place.Col = col;
    place.Span = -1;
    return place;
}
constexpr TPlace NonVisual()
{
    TPlace place;
    place.NonVisual = true;
    return place;
}

// What one control of the window is and how it starts, as the handlers and settings address it.
struct TControlFact
{
    const char* Page;    // the page panel it belongs to, "" for the window itself
    const char* Name;    // published name
    const char* Kind;    // class name
    const char* Text;    // caption, or an edit's initial text (its placeholder or default); the
                         // items of a combo box or radio group one per line (a radio group's
                         // caption first); a title bar's subtitle on its second line
    const char* Hint;    // kept as written: a two-character "\n" marks a line break of the hint
    unsigned Flags;      // TRowFlag
    int Interval;        // timers: the interval; track bars: the top of the range, which starts at 0
    int Position;        // track bars only
    // Creates the control under parent into its typed member of the form.
    TObject* (*Create)(TCorvaForm& form, QWidget* parent);
};

// Where one control of the window goes; the control itself is the fact of the same name.
struct TControlPlace
{
    const char* Name;    // published name
    const char* Parent;  // published name of the control that holds it, "" for the form
    const char* Label;   // the text standing before a field on a page, "" for none
    TPlace Place;
};

// A label control of a page and the field it captions (its focus control): a context-help click
// on the label shows the field's popup.
struct TCaptionedField
{
    const char* Label;  // published name of the label
    const char* Field;  // published name of the field
};

// One control as the builder makes it: its fact and its place (NonVisual for objects without one).
struct TControlRow
{
    const TControlFact* Fact;
    const char* Parent;
    const char* Label;
    TPlace Place;
};
