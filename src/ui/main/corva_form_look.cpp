#include "ui/main/corva_form_look.h"

#include "ui/main/artwork.h"
#include "ui/main/corva_form.h"
#include "toolkit/align_layout.h"
#include "toolkit/panel.h"

#include <QBoxLayout>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace {

// The window's own colours.
const QColor Chrome(36, 40, 48);
const QColor ChromeRaised(52, 58, 68);
const QColor ChromeLine(18, 20, 24);
const QColor Display(14, 16, 20);
const QColor ChromeText(226, 230, 236);
const QColor PageGround(246, 247, 249);

// Colours the page navigation switches between (selected page button; other page buttons: mouse
// over and pressed, at rest), and the category headers' gradients.
constexpr TColor PageSelected = 15314325;
constexpr TColor PageActive = 16760977;
constexpr TColor PageInactive = 16777215;
constexpr TColor HeaderOpenStart = 9758459;
constexpr TColor HeaderOpenEnd = 1414638;
constexpr TColor HeaderClosedStart = 12303291;
constexpr TColor HeaderClosedEnd = 6710886;

} // namespace

void PaintPageButton(TGlyphButton* button, bool selected)
{
    if (selected) {
        button->SetColors(PageSelected, PageSelected, PageSelected);
        button->Widget()->unsetCursor();
    } else {
        button->SetColors(PageActive, PageActive, PageInactive);
        button->Widget()->setCursor(Qt::PointingHandCursor);
    }
}

namespace {

// A panel docked at the top or bottom made at least as tall as its rows want.
void FitDockedHeight(TControl* panel)
{
    QWidget* widget = panel->Widget();
    auto* dock = dynamic_cast<TAlignLayout*>(widget->parentWidget()->layout());
    if (dock && widget->layout())
        dock->SetSize(widget, std::max(widget->height(), widget->sizeHint().height()));
}

// The search's notices: one line below the group's title, the two address fields sharing what the
// check boxes leave (a field of the pages' width each ran past the group's right edge).
void FitSearchNoticesGroup(TCorvaForm& f)
{
    QWidget* group = f.MotionSearchNotifyGroupBox->Widget();
    if (QLayout* grid = group->layout())
        grid->setContentsMargins(6, 2, 6, 4);
    for (TControl* field : std::initializer_list<TControl*>{f.MotionSearchSMSEdit, f.MotionSearchEmailEdit}) {
        field->Widget()->setMinimumWidth(120);
        if (group->layout())
            for (QBoxLayout* line : group->layout()->findChildren<QBoxLayout*>())
                line->setStretchFactor(field->Widget(), 1);
    }
    group->setMinimumHeight(group->sizeHint().height());
}

// The strips' texts in the narrow stripped window (652 wide around a 640 x 480 picture). The
// clock takes the room of its longest time instead of 150, which left "Camera Stopped" less room
// than it needs right of the indicators; the tool bar's speed label breaks after its "/" into two
// lines as wide as the wider of them, where one line of 90 was cut (and only there: "10 fps / 4"
// filled the first line and left "%" alone on the second).
void FitStripTexts(TCorvaForm& f)
{
    QWidget* clock = f.DateTimeLabel->Widget();
    const QMargins margins = clock->contentsMargins();
    if (auto* dock = dynamic_cast<TAlignLayout*>(clock->parentWidget()->layout()))
        dock->SetSize(clock, margins.left() + f.DateTimeLabel->TextWidth(" 12:59:59 PM") + margins.right() + 8);
    QWidget* speed = f.CamCPULabelTop->Widget();
    f.CamCPULabelTop->SetWordWrap(true);
    f.CamCPULabelTop->SetBreakOnlyAfter("/");
    f.CamCPULabelTop->SetCentred(true);
    const int lines = std::max(f.CamCPULabelTop->TextWidth("100.0 fps /"), f.CamCPULabelTop->TextWidth("100.00 %"));
    if (auto* dock = dynamic_cast<TAlignLayout*>(speed->parentWidget()->layout()))
        dock->SetSize(speed, lines + 6);
}

// The configuration pane's page list is as wide as its longest entry in its font, page buttons and
// category headers alike: at 124 "Set Output Signal" showed as "Set Output Si...". The pages keep
// their 640 to the right; the window's width follows the column's.
void FitPageList(TCorvaForm& f)
{
    QWidget* column = f.ConfigButtonsPanel->Widget();
    int widest = 0;
    for (const TControl* entry : f.PageListEntries())
        widest = std::max(widest, entry->Widget()->sizeHint().width());
    auto* dock = dynamic_cast<TAlignLayout*>(column->parentWidget()->layout());
    if (!dock)
        return;
    const int width = std::max(dock->SizeOf(column), widest);
    dock->SetSize(column, width);
    // Now, too, while the pane is hidden: the window's size in configuration mode reads it.
    column->resize(width, column->height());
}

void Colour(TControl* control, const QColor& ground, const QColor& text)
{
    QWidget* widget = control->Widget();
    QPalette palette = widget->palette();
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
        palette.setColor(role, ground);
    // Fields and lists inside keep the application's text colour: they write on their own white
    // ground, where a dark panel's light text could not be read.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(role, text);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void Glyph(TGlyphButton* button, TGlyph glyph, int side, const QColor& color, const QColor& active)
{
    const qreal density = button->Widget()->devicePixelRatioF();
    button->SetGlyphSize(side);
    button->SetGlyph(TGlyphState::Inactive, PaintGlyph(glyph, side, color, density));
    button->SetGlyph(TGlyphState::Active, PaintGlyph(glyph, side, active, density));
    button->SetGlyph(TGlyphState::Disabled, PaintGlyph(glyph, side, QColor(120, 124, 130), density));
}

void DarkButton(TGlyphButton* button, TGlyph glyph, int side)
{
    button->SetColors(ColorFromQt(ChromeRaised), ColorFromQt(ChromeLine), ColorFromQt(Chrome));
    button->SetFontColor(ColorFromQt(ChromeText));
    Glyph(button, glyph, side, ChromeText, QColor(255, 255, 255));
}

}  // namespace

namespace {

#if QV_HAVE_IMAGE_LIST
QPixmap Picture(TGlyph glyph, const QColor& colour, int side = 16)
{
    return QPixmap::fromImage(PaintGlyph(glyph, side, colour));
}

// The image lists with the meanings the program's code gives their indexes.
void FillImageLists(TCorvaForm& f)
{
    const QColor light(226, 230, 236);
    const QColor bright(255, 255, 255);
    const QColor off(120, 124, 130);
    // Lights: 0 idle, 1 image received, 2 busy, 3 error.
    f.LedImages->Add(QPixmap::fromImage(PaintLed(false, 16)));
    f.LedImages->Add(QPixmap::fromImage(PaintLed(true, 16)));
    f.LedImages->Add(Picture(TGlyph::Led, QColor(240, 180, 20)));
    f.LedImages->Add(Picture(TGlyph::Led, QColor(220, 40, 40)));
    // Indicator c: picture 2c on, 2c + 1 off; c 0 to 5 the actions, 6 to 14 the modules.
    const TGlyph indicators[] = {TGlyph::Images, TGlyph::Upload, TGlyph::Programs, TGlyph::Email, TGlyph::Mobile,
                                 TGlyph::Output, TGlyph::Scheduler, TGlyph::Camera, TGlyph::Inputs, TGlyph::Record,
                                 TGlyph::Microphone, TGlyph::Remote, TGlyph::WebServer, TGlyph::SwipeCard, TGlyph::KeyPad};
    for (const TGlyph glyph : indicators) {
        f.IndicatorImageList->Add(Picture(glyph, QColor(90, 220, 110)));
        f.IndicatorImageList->Add(Picture(glyph, off));
    }
    // Title-bar pictures, three per button (inactive, active, disabled): 0 maximise, 3 restore,
    // 6 help (7 the help mode's), 9 pin, 12 lock, 15 tile, 18 close all, 21 minimise, 24 update
    // (25 while checking).
    const TGlyph sys[] = {TGlyph::Maximize, TGlyph::BringToFront, TGlyph::Help, TGlyph::Pin, TGlyph::Lock,
                          TGlyph::Tile, TGlyph::CloseAll, TGlyph::Minimize, TGlyph::Update};
    for (const TGlyph glyph : sys) {
        f.SysImageList->Add(Picture(glyph, light));
        f.SysImageList->Add(Picture(glyph, glyph == TGlyph::Help ? QColor(255, 200, 60) : bright));
        f.SysImageList->Add(Picture(glyph, off));
    }
    // Pin: pinned 0 to 2, unpinned 3 to 5 (active, inactive, disabled).
    for (const QColor& colour : {QColor(255, 200, 60), QColor(240, 180, 20), off, bright, light, off})
        f.PinImageList->Add(Picture(TGlyph::Pin, colour));
    // Control column, three per command (active, inactive, disabled) from 0: start, stop,
    // configure (6), display (9), player, security log, save (18), clear (21), record (27 off,
    // 28 on) and so on.
    const TGlyph column[] = {TGlyph::Power, TGlyph::Stop, TGlyph::Configure, TGlyph::LiveVideo, TGlyph::Player,
                             TGlyph::Log, TGlyph::Modify, TGlyph::Delete, TGlyph::Grid};
    for (const TGlyph glyph : column) {
        f.ControlButtonImages->Add(Picture(glyph, bright, 20));
        f.ControlButtonImages->Add(Picture(glyph, light, 20));
        f.ControlButtonImages->Add(Picture(glyph, off, 20));
    }
    f.ControlButtonImages->Add(Picture(TGlyph::Record, light, 20));
    f.ControlButtonImages->Add(Picture(TGlyph::Record, QColor(255, 80, 80), 20));
    // Tool buttons: 0 stopped, 1 armed, 2 cancel, 7 kiosk off, 8 kiosk on, 9 not recording, 10 recording.
    for (const auto& [glyph, colour] : std::initializer_list<std::pair<TGlyph, QColor>>{
             {TGlyph::Power, light}, {TGlyph::Power, QColor(90, 220, 110)}, {TGlyph::Close, QColor(255, 120, 60)},
             {TGlyph::Open, light}, {TGlyph::Player, light}, {TGlyph::Log, light}, {TGlyph::Grid, light},
             {TGlyph::Windows, off}, {TGlyph::Windows, QColor(90, 220, 110)}, {TGlyph::Record, light},
             {TGlyph::Record, QColor(255, 80, 80)}})
        f.ToolButtonImages->Add(Picture(glyph, colour));
    // Menu: 0 hide the window, 1 stop, 2 configure, 3 display, 4 start, 5 stop, 8 show the window (6
    // and 7 unused): the tray menu's window and start commands and the web server page's button
    // take 0, 4, 5 and 8.
    const QColor ink(40, 64, 110);
    for (const TGlyph glyph : {TGlyph::Windows, TGlyph::Stop, TGlyph::Configure, TGlyph::LiveVideo, TGlyph::Power,
                               TGlyph::Stop, TGlyph::Configure, TGlyph::LiveVideo, TGlyph::Windows})
        f.MenuImageList->Add(Picture(glyph, ink));
    // The program's icon: 0 stopped, 1 motion, 2 running.
    for (const QColor& colour : {QColor(178, 178, 178), QColor(255, 156, 1), QColor(0, 200, 60)}) {
        f.IconImages->Add(Picture(TGlyph::Surveillance, colour, 32));
        f.AppIconImages->Add(Picture(TGlyph::Surveillance, colour, 24));
    }
    // The settings grids' check boxes: 0 empty, 1 ticked.
    for (const bool ticked : {false, true}) {
        QPixmap box(15, 15);
        box.fill(Qt::white);
        QPainter painter(&box);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(128, 128, 128));
        painter.drawRect(2, 2, 10, 10);
        if (ticked) {
            painter.setPen(QPen(QColor(10, 36, 106), 2));
            painter.drawLine(QPointF(4, 7.5), QPointF(6.5, 10));
            painter.drawLine(QPointF(6.5, 10), QPointF(11, 4.5));
        }
        painter.end();
        f.GridCheckboxImageList->Add(box);
    }
}
#endif

}  // namespace

void ApplyMainWindowLook(TCorvaForm& f)
{
#if QV_HAVE_IMAGE_LIST
    FillImageLists(f);
#endif
#if QV_HAVE_TRAY
    f.TrayPopupMenu->SetImages(f.MenuImageList);
    f.JvTrayIcon->SetIcon(*f.IconImages, 0);
#endif
#if QV_HAVE_IMAGE
    f.ApplicationImage->SetFromList(*f.AppIconImages, 0);
    f.ApplicationImage->SetCenter(true);
    // The six action indicators start off: picture 2c + 1 of indicator c.
    TImageControl* const actionIndicators[] = {f.ArchiveActionIndicator, f.UploadActionIndicator, f.ProgramsActionIndicator,
                               f.EmailActionIndicator, f.MobileActionIndicator, f.OutputActionIndicator};
    for (int c = 0; c < 6; ++c) {
        actionIndicators[c]->SetFromList(*f.IndicatorImageList, 2 * c + 1);
        actionIndicators[c]->SetCenter(true);
    }
#endif
    // Frame and title bar.
    // The grips of a window whose program is active and not running: red 252, green 120, blue 14,
    // on the active frame's band (red 245, green 187, blue 145).
    f.FormPanel->SetHandleColor(ColorFromQt(QColor(252, 120, 14)));
    f.FormPanel->SetFrameColor(ColorFromQt(QColor(245, 187, 145)));
    f.FormPanel->SetOuterFrameColor(ColorFromQt(ChromeLine));
    f.FormPanel->SetInnerFrameColor(ColorFromQt(ChromeLine));
    for (TControl* dark : std::initializer_list<TControl*>{f.TitlePanelOuter, f.TitlePanel, f.SysButtonPanel,
                                                             f.ToolBarPanel, f.ControlPanel, f.StatusBarPanel,
                                                             f.StatusPanel, f.PTZControlPanel})
        Colour(dark, Chrome, ChromeText);
    // The status lines are title bars falling softly to the chrome's colour; the engine writes
    // their texts and colours.
    for (TStatusLine* line : {f.StatusLabel, f.ConfigStatusLabel}) {
        line->SetHorizontalGrad(false);
        line->SetStartColor(ColorFromQt(ChromeRaised));
        line->SetEndColor(ColorFromQt(Chrome));
        line->SetCaptionOffset(8);
    }
    // The pan/tilt/zoom panel's title bar, coloured as the pages' headers.
    f.CustomTitleBar22->SetHorizontalGrad(false);
    f.CustomTitleBar22->SetStartColor(ColorFromQt(QColor(74, 98, 140)));
    f.CustomTitleBar22->SetEndColor(ColorFromQt(QColor(44, 62, 96)));
    f.CustomTitleBar22->SetTextShadow(ColorFromQt(QColor(20, 28, 48)));
    f.CustomTitleBar22->SetCaptionOffset(3);
    // A small caption: the panel is 92 pixels wide, its close button on the bar.
    TFont small = f.CustomTitleBar22->Font();
    small.Size = 7;
    f.CustomTitleBar22->SetFont(small);
    for (TControl* line : std::initializer_list<TControl*>{f.TitlePanelBorder, f.ToolBarBorder, f.StatusLabelBorder,
                                                             f.StatusBarPanelBorder, f.ControlPanelBorder,
                                                             f.DateTimeLabelBorder, f.ConfigButtonsBorder})
        Colour(line, ChromeLine, ChromeText);
    // The player's and the security log's controls lie on the dark display: disabled captions and
    // lists (the log's camera filter with one camera) a mid grey that stays readable there, where
    // they kept the display's light text and looked as enabled; disabled field texts a darker grey
    // on their light grey fields.
    for (TControl* display : std::initializer_list<TControl*>{f.UIPanel, f.DisplayPanel, f.GridPanel, f.PlayerImagePanel}) {
        Colour(display, Display, ChromeText);
        QWidget* widget = display->Widget();
        QPalette palette = widget->palette();
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
            palette.setColor(QPalette::Disabled, role, QColor(150, 154, 160));
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor(96, 100, 106));
        widget->setPalette(palette);
    }
    // The track bar moves with every image played: filled with the display's colour that lies
    // beneath it, a new position repaints the bar alone rather than the panels under it too.
    SetBackgroundColor(f.PlayerTrackBar->Widget(), ColorFromQt(Display));
    FitSearchNoticesGroup(f);
    // The filter panel is as tall as its rows, each field a whole line of text; the camera filter
    // is filled only when the log loads, so its width cannot follow its first items.
    f.SensorsFilterComboBox->Widget()->setMinimumWidth(160);
    FitDockedHeight(f.EventFilterOptionsPanel);
    FitDockedHeight(f.PlayerSelectPanel);
    // The title bar runs from the chrome's colour to a lighter blue, left to right.
    f.TitlePanel->SetStartColor(ColorFromQt(Chrome));
    f.TitlePanel->SetEndColor(ColorFromQt(Chrome.lighter(160)));
    f.TitleLabel->SetBold(true);
    f.TitleLabel->Widget()->setContentsMargins(6, 0, 0, 0);
    f.DateTimeLabel->Widget()->setContentsMargins(8, 0, 0, 0);
    f.CamCPULabelSide->Widget()->setContentsMargins(8, 0, 0, 0);
    FitStripTexts(f);

    // The camera display and the player's: white bold texts on grey shadows over the picture;
    // orange for the chosen cells, blue for the cell being chosen, red for motion. Until a camera
    // gives it a picture the display is dark.
    for (TCorvaStringGrid* grid : {f.StringGrid, f.PlayerImageGrid}) {
        grid->SetColCount(20);
        grid->SetColor(ColorFromQt(Display));
        grid->SetFont(TFont{"MS Sans Serif", 8, clWhite, fsBold});
        grid->SetEditorFont(TFont{"MS Sans Serif", 8, 6956042, fsBold});
        grid->SetEditorColor(15315098);
        grid->SetSelectedGridColor(ColorFromQt(QColor(253, 97, 3)));
        grid->SetSelectedCellGridColor(ColorFromQt(QColor(3, 80, 253)));
        grid->SetHighlightedCellGridColor(clRed);
        grid->SetShadowColor(6710886);
    }
    f.StringGrid->SetHint("Security Camera Display");
    // Both outline motion: the live picture's and the motion search's finds in the player.
    for (TCorvaStringGrid* grid : {f.StringGrid, f.PlayerImageGrid}) {
        grid->HighlightCell = false;
        grid->MotionOutline = true;
    }
    f.PlayerImageGrid->SetGridLineWidth(0);

    // The settings grids as the pages design them: receivers (tick, country code, number, name),
    // four input lines and eight output lines; row height 15, no fixed rows or columns.
    struct GridDesign
    {
        TStringGrid* grid;
        int columns;
        int rows;
        std::vector<int> widths;
    };
    const GridDesign grids[] = {
        {f.SMSReceiverGrid, 4, 1, {15, 34, 74}},
        {f.InputGrid, 5, 4, {19, 19, 19, 19}},
        {f.OutputGrid, 4, 8, {19, 19, 19}},
    };
    for (const GridDesign& design : grids) {
        design.grid->SetFixedCols(0);
        design.grid->SetFixedRows(0);
        design.grid->SetColCount(design.columns);
        design.grid->SetRowCount(design.rows);
        design.grid->SetDefaultRowHeight(15);
        int used = 0;
        for (std::size_t col = 0; col < design.widths.size(); ++col) {
            design.grid->SetColWidth(static_cast<int>(col), design.widths[col]);
            used += design.widths[col];
        }
        design.grid->SetColWidth(design.columns - 1, 420 - used);
    }

    // The input grid's header: the number and name as title-bar cells, the three tick columns as
    // pictures on the same fall of colour, 1-pixel dark lines between them.
    Colour(f.InputGridHeaderPanel, ChromeLine, ChromeText);
    for (TCustomTitleBar* cell : {f.InputNumberHeader, f.InputNameHeader}) {
        cell->SetHorizontalGrad(false);
        cell->SetStartColor(ColorFromQt(QColor(74, 98, 140)));
        cell->SetEndColor(ColorFromQt(QColor(44, 62, 96)));
        cell->SetTextShadow(ColorFromQt(QColor(20, 28, 48)));
    }
    f.InputNumberHeader->SetAlignment(TTitleAlignment::taCenter);
    f.InputNameHeader->SetCaptionOffset(6);
    const std::pair<TImageControl*, TGlyph> headerIcons[] = {
        {f.InputEnabledHeader, TGlyph::Inputs},
        {f.InputStartStopHeader, TGlyph::Power},
        {f.InputPanicHeader, TGlyph::Led},
    };
    for (const auto& [cell, glyph] : headerIcons) {
        QImage picture(19, 19, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&picture);
        QLinearGradient fall(0, 0, 0, 19);
        fall.setColorAt(0, QColor(74, 98, 140));
        fall.setColorAt(1, QColor(44, 62, 96));
        painter.fillRect(picture.rect(), fall);
        painter.drawImage(2, 2, PaintGlyph(glyph, 15, glyph == TGlyph::Led ? QColor(230, 60, 50) : ChromeText));
        painter.end();
        TImageList one(19, 19);
        one.Add(QPixmap::fromImage(picture));
        cell->SetFromList(one, 0);
    }

    struct Pictured
    {
        TGlyphButton* button;
        TGlyph glyph;
    };
    const Pictured titleButtons[] = {
        {f.SysCloseButton, TGlyph::Close}, {f.SysMaxButton, TGlyph::Maximize}, {f.SysMinButton, TGlyph::Minimize},
        {f.SysCloseAllButton, TGlyph::CloseAll}, {f.SysBringAllToFrontButton, TGlyph::BringToFront},
        {f.SysTileButton, TGlyph::Tile}, {f.SysZoomRestoreButton, TGlyph::ZoomRestore},
        {f.SysZoomOutButton, TGlyph::ZoomOut}, {f.SysZoomInButton, TGlyph::ZoomIn}, {f.SysPinButton, TGlyph::Pin},
        {f.SysLockButton, TGlyph::Lock}, {f.SysUpdateButton, TGlyph::Update}, {f.SysHelpButton, TGlyph::Help},
        {f.SysStripButton, TGlyph::Windows}, {f.SysThumbnailButton, TGlyph::Tile},
        {f.SysStartStopButton, TGlyph::Power},
    };
    for (const Pictured& p : titleButtons)
        DarkButton(p.button, p.glyph, 14);
    // The close button lights red under the mouse, as users expect.
    f.SysCloseButton->SetColors(ColorFromQt(QColor(196, 43, 28)), ColorFromQt(QColor(150, 30, 20)), ColorFromQt(Chrome));

    const Pictured columnButtons[] = {
        {f.StartStopButton, TGlyph::Power}, {f.ConfigButton, TGlyph::Configure}, {f.OpenConfigButton, TGlyph::Open},
        {f.PlayButton, TGlyph::Player}, {f.AlertHistoryButton, TGlyph::Log}, {f.SensitivityButton, TGlyph::Sensitivity},
        {f.LiveVideoButton, TGlyph::LiveVideo}, {f.ShowGridButton, TGlyph::Grid},
        {f.MonitorModeButton, TGlyph::Surveillance}, {f.StartStopRecorderButton, TGlyph::Record},
        {f.HelpButton, TGlyph::Help}, {f.ExitButton, TGlyph::Exit},
    };
    for (const Pictured& p : columnButtons)
        DarkButton(p.button, p.glyph, 20);

    const Pictured toolButtons[] = {
        {f.StartStopButtonTile, TGlyph::Power}, {f.StartAllButtonTile, TGlyph::Start}, {f.StopAllButtonTile, TGlyph::Stop},
        {f.ConfigButtonTile, TGlyph::Configure}, {f.OpenConfigButtonTile, TGlyph::Open}, {f.PlayButtonTile, TGlyph::Player},
        {f.AlertHistoryButtonTile, TGlyph::Log}, {f.LiveVideoButtonTile, TGlyph::LiveVideo},
        {f.ShowGridButtonTile, TGlyph::Grid}, {f.SetGridButtonTile, TGlyph::Sensitivity},
        {f.MonitorModeButtonTile, TGlyph::Surveillance}, {f.StartStopRecorderButtonTile, TGlyph::Record},
        {f.HelpButtonTile, TGlyph::Help}, {f.ExitButtonTile, TGlyph::Exit}, {f.Office97Button12, TGlyph::Close},
        {f.Office97Button15, TGlyph::Maximize}, {f.Office97Button13, TGlyph::Minimize}, {f.Office97Button9, TGlyph::CloseAll},
        {f.Office97Button10, TGlyph::BringToFront}, {f.Office97Button11, TGlyph::Tile}, {f.Office97Button8, TGlyph::Tile},
        {f.Office97Button16, TGlyph::Pin}, {f.Office97Button17, TGlyph::Lock}, {f.Office97Button18, TGlyph::Update},
        {f.Office97Button14, TGlyph::Help}, {f.Office97Button19, TGlyph::Windows}, {f.ShowTopToolbarButton, TGlyph::Windows},
    };
    for (const Pictured& p : toolButtons)
        DarkButton(p.button, p.glyph, 18);

    // Status bar: the nine module lights, the zoom and camera-control buttons, the about button.
    const Pictured statusButtons[] = {
        {f.HelpAboutButton, TGlyph::Info}, {f.ZoomPlusButton, TGlyph::ZoomIn}, {f.ZoomMinusButton, TGlyph::ZoomOut},
        {f.ShowPTZControlsButton, TGlyph::Camera},
    };
    for (const Pictured& p : statusButtons)
        DarkButton(p.button, p.glyph, 14);
    for (TGlyphButton* light : {f.MicrophoneStatusLabelButton, f.InputsStatusLabelButton, f.SwipeCardStatusLabelButton,
                                f.KeyPadStatusLabelButton, f.CameraStatusLabelButton, f.WebServerStatusLabelButton,
                                f.RemoteStatusLabelButton, f.RecorderStatusLabelButton, f.SchedulerStatusLabelButton}) {
        const qreal density = light->Widget()->devicePixelRatioF();
        light->SetGlyphSize(14);
        light->SetGlyph(TGlyphState::Inactive, PaintLed(false, 14, density));
        light->SetGlyph(TGlyphState::Active, PaintLed(false, 14, density));
    }

    // Pan, tilt and zoom buttons of the camera-control panel.
    const Pictured ptz[] = {
        {f.CameraTiltUpButton, TGlyph::Upload}, {f.CameraTiltDownButton, TGlyph::Output},
        {f.CameraPanLeftButton, TGlyph::StepBack}, {f.CameraPanRightButton, TGlyph::Step},
        {f.CameraZoomInButton, TGlyph::ZoomIn}, {f.CameraZoomOutButton, TGlyph::ZoomOut},
        {f.HidePTZControlsButton, TGlyph::Close},
    };
    for (const Pictured& p : ptz)
        DarkButton(p.button, p.glyph, 16);

    // Configuration pane: the page list, the headers, the action buttons and the pages.
    Colour(f.ConfigButtonsPanel, QColor(232, 235, 240), QColor(20, 24, 30));
    Colour(f.ConfigActionsPanel, QColor(232, 235, 240), QColor(20, 24, 30));
    Colour(f.ConfigInnerPanel, PageGround, QColor(20, 24, 30));
    Colour(f.ConfigPageScrollBox, PageGround, QColor(20, 24, 30));
    for (THeaderButton* header : f.CategoryButtons()) {
        header->SetSelectedGradient(HeaderOpenStart, HeaderOpenEnd);
        header->SetInactiveGradient(HeaderClosedStart, HeaderClosedEnd);
        header->SetSelected(header == f.StatusButton);
    }
    const Pictured pageButtons[] = {
        {f.ConfigStatusButton, TGlyph::Status}, {f.ConfigOtherButton, TGlyph::General},
        {f.ConfigInternetButton, TGlyph::Network}, {f.ConfigSystemsButton, TGlyph::Windows},
        {f.ConfigCameraButton, TGlyph::Camera}, {f.ConfigInputsButton, TGlyph::Inputs}, {f.ConfigKeyPadButton, TGlyph::KeyPad},
        {f.ConfigSwipeCardButton, TGlyph::SwipeCard}, {f.ConfigMikeButton, TGlyph::Microphone},
        {f.ConfigSchedulerButton, TGlyph::Scheduler}, {f.ConfigRecordButton, TGlyph::Record},
        {f.ConfigRemoteControlButton, TGlyph::Remote}, {f.ConfigWebServerButton, TGlyph::WebServer},
        {f.ConfigImagesButton, TGlyph::Images}, {f.ConfigUploadButton, TGlyph::Upload}, {f.ConfigRunButton, TGlyph::Programs},
        {f.ConfigEmailButton, TGlyph::Email}, {f.ConfigSMSButton, TGlyph::Mobile}, {f.ConfigOutputsButton, TGlyph::Output},
    };
    const QColor pageInk(40, 64, 110);
    for (const Pictured& p : pageButtons) {
        Glyph(p.button, p.glyph, 16, pageInk, pageInk);
        p.button->SetFontColor(ColorFromQt(QColor(20, 24, 30)));
        PaintPageButton(p.button, p.button == f.ConfigStatusButton);
    }
    FitPageList(f);
    const Pictured actions[] = {
        {f.AcceptConfigButton, TGlyph::Modify}, {f.ApplyConfigButton, TGlyph::Test}, {f.CancelConfigButton, TGlyph::Close},
        {f.SaveConfigButton, TGlyph::Upload}, {f.SelectConfigButton, TGlyph::Open},
    };
    for (const Pictured& p : actions)
        Glyph(p.button, p.glyph, 16, pageInk, pageInk);

    // Buttons on the pages: a picture by what they do, found by their published names.
    for (const std::string& name : f.ComponentNames()) {
        auto* button = dynamic_cast<TGlyphButton*>(f.FindComponent(name));
        if (!button || button->HasGlyph(TGlyphState::Inactive))
            continue;
        const std::string hint = button->Hint();
        TGlyph glyph = TGlyph::Configure;
        if (name.rfind("Add", 0) == 0)
            glyph = TGlyph::Add;
        else if (name.rfind("Modify", 0) == 0 || name == "Office97Button40")
            glyph = TGlyph::Modify;
        else if (name.rfind("Delete", 0) == 0 || name.rfind("Clear", 0) == 0)
            glyph = TGlyph::Delete;
        else if (name.rfind("Browse", 0) == 0 || name == "RunProgramButton" || name == "PlayerFolderButton")
            glyph = TGlyph::Browse;
        else if (hint.rfind("View an online screencast", 0) == 0)
            glyph = TGlyph::Tutorial;
        else if (button->Caption().find("Test") != std::string::npos || name.rfind("Test", 0) == 0)
            glyph = TGlyph::Test;
        else if (name.rfind("BackTo", 0) == 0)
            glyph = TGlyph::Back;
        else if (name == "PlayerStartButton")
            glyph = TGlyph::Start;
        else if (name == "PlayerEndButton")
            glyph = TGlyph::End;
        else if (name == "PlayerBackButton")
            glyph = TGlyph::StepBack;
        else if (name == "PlayerForwardButton")
            glyph = TGlyph::Step;
        else if (name == "PlayerPlayButton")
            glyph = TGlyph::Player;
        else if (name == "PlayerStopButton")
            glyph = TGlyph::Stop;
        else if (name == "PlayerCreateAVIButton")
            glyph = TGlyph::Movie;
        else if (name == "ImageFolderButton")
            glyph = TGlyph::Images;
        else if (name == "RecorderFolderButton")
            glyph = TGlyph::Record;
        else if (name == "ShutdownButton")
            glyph = TGlyph::Power;
        else if (name.find("StatusLabel") != std::string::npos || name.find("ActionLabel") != std::string::npos) {
            const qreal density = button->Widget()->devicePixelRatioF();
            button->SetGlyphSize(14);
            button->SetGlyph(TGlyphState::Inactive, PaintLed(false, 14, density));
            continue;
        }
        // Buttons on a dark title strip are drawn light.
        if (dynamic_cast<TTitleBarPanel*>(button->Parent())) {
            Glyph(button, glyph, 14, ChromeText, QColor(255, 255, 255));
            button->SetFontColor(ColorFromQt(ChromeText));
            button->SetColors(ColorFromQt(QColor(84, 110, 156)), ColorFromQt(QColor(30, 44, 70)), clNone);
            // Its caption in the strip's bold font takes the room it needs: 84 cut "Tutorial..."
            // to "Tutori...".
            QWidget* widget = button->Widget();
            if (auto* dock = dynamic_cast<TAlignLayout*>(widget->parentWidget()->layout()); dock && dock->SizeOf(widget) > 0)
                dock->SetSize(widget, std::max(dock->SizeOf(widget), widget->sizeHint().width()));
        } else
            Glyph(button, glyph, 16, pageInk, pageInk);
    }

    // A field on a title strip (a list's name field) would inherit the strip's bold white text
    // and write it on its own white ground: it keeps a field's text colour and font.
    for (const std::string& name : f.ComponentNames()) {
        auto* field = dynamic_cast<TEdit*>(f.FindComponent(name));
        if (!field || !dynamic_cast<TTitleBarPanel*>(field->Parent()))
            continue;
        QWidget* widget = field->Widget();
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Text, QPalette().color(QPalette::Text));  // the application's
        widget->setPalette(palette);
        QFont font = widget->font();
        font.setBold(false);
        widget->setFont(font);
    }
}

void ShowGridButtonGlyphs(TCorvaForm& f, bool saving)
{
    // Drawn as the look draws the two buttons, so leaving grid mode shows them as they were.
    const TGlyph glyph = saving ? TGlyph::Modify : TGlyph::Sensitivity;
    DarkButton(f.SensitivityButton, glyph, 20);
    DarkButton(f.SetGridButtonTile, glyph, 18);
    f.SensitivityButton->Widget()->update();
    f.SetGridButtonTile->Widget()->update();
}

void PaintStatusPanel(TPanel* panel, TColor colour, TColor fontColour, const std::string& text)
{
    const QWidget* widget = panel->Widget();
    if (panel->Color() != colour || !widget->autoFillBackground() ||
        widget->palette().color(QPalette::Window) != ColorToQt(colour))
        panel->SetColor(colour);
    if (panel->FontColor() != fontColour || widget->palette().color(QPalette::WindowText) != ColorToQt(fontColour)) {
        TFont font = panel->Font();
        font.Color = fontColour;
        panel->SetFont(font);
    }
    panel->SetCaption(text);
}
