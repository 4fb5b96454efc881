// Shows one of each toolkit control in a small window and saves a picture of it, for looking at
// the controls as a user would see them: qvhelper_toolkit_demo <out.png> [controls|lists|page]
#include "toolkit/button.h"
#include "toolkit/check_box.h"
#include "toolkit/combo_box.h"
#include "toolkit/date_time_picker.h"
#include "toolkit/draw_grid.h"
#include "toolkit/edit.h"
#include "toolkit/form.h"
#include "toolkit/group_box.h"
#include "toolkit/label.h"
#include "toolkit/led.h"
#include "toolkit/list_view.h"
#include "toolkit/memo.h"
#include "toolkit/panel.h"
#include "toolkit/radio_group.h"
#include "toolkit/speed_button.h"
#include "toolkit/track_bar.h"
#include "toolkit/up_down.h"
#include "toolkit/window_helpers.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPixmap>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

// Lays the controls out in a two-column grid, captions in column 0 and controls in column 1, with
// the group boxes and the button bar spanning both. The local row is the only cursor: every
// addition advances it, so the order of the statements is the order on the screen.
void BuildControls(TForm& form)
{
    form.SetCaption("Toolkit controls");
    auto* grid = new QGridLayout(form.Widget());
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    int row = 0;
    // The caption goes in first because the second call advances row; swapped, each caption would
    // land one row below its control. The alignment applies to the caption alone, which is why
    // Notes passes AlignTop: its caption then stands beside the first line of the tall memo.
    const auto add = [&](const std::string& caption, QWidget* w, Qt::Alignment align = Qt::AlignVCenter) {
        grid->addWidget((new TLabel(&form, caption + "Label", caption + ":"))->Widget(), row, 0, align);
        grid->addWidget(w, row++, 1);
    };

    auto* name = new TEdit(&form, "NameEdit");
    name->SetText("Front door");
    name->SetHint("Camera name");
    add("Name", name->Widget());

    auto* password = new TEdit(&form, "PasswordEdit");
    password->SetPasswordChar('*');
    password->SetText("secret");
    add("Password", password->Widget());

    auto* list = new TComboBox(&form, "FormatCombo", TComboBoxStyle::csDropDownList);
    list->SetItems({"JPEG", "BMP"});
    list->SetItemIndex(0);
    add("Format", list->Widget());

    auto* server = new TComboBox(&form, "ServerCombo");
    server->SetItems({"smtp.example.com", "mail.example.org"});
    server->SetText("smtp.example.com");
    add("Server", server->Widget());

    // The edit and its up-down share one grid cell through this plain holder. It has no layout, so
    // the edit is placed by SetBounds and the holder has no size hint of its own; without the
    // fixed height the grid would not know how tall to make the row. The height is borrowed from
    // the Name edit to match the other fields.
    auto* periodHolder = new QWidget(form.Widget());
    periodHolder->setFixedHeight(name->Widget()->sizeHint().height());
    auto* period = new TEdit(periodHolder, "PeriodEdit");
    period->SetBounds(0, 0, 70, name->Widget()->sizeHint().height());
    auto* updown = new TUpDown(periodHolder, "PeriodUpDown");
    // The range is set before the position, so 30 arrives with 1 to 3600 already in force.
    updown->SetRange(1, 3600);
    updown->SetAssociate(period);
    updown->SetPosition(30);
    add("Period (s)", periodHolder);

    auto* sensitivity = new TTrackBar(&form, "SensitivityTrackBar");
    sensitivity->SetRange(0, 9);
    sensitivity->SetPosition(5);
    add("Sensitivity", sensitivity->Widget());

    auto* start = new TDateTimePicker(&form, "StartDateTimePicker", TDateTimeKind::dtkDate);
    start->SetFormat("d/M/yyyy");
    start->SetShowCheckbox(true);
    start->SetDateTime(45000);
    add("Start", start->Widget());

    auto* at = new TDateTimePicker(&form, "AtDateTimePicker", TDateTimeKind::dtkTime);
    at->SetFormat("HH:mm");
    at->SetDateTime(45000.75);
    add("At", at->Widget());

    auto* notes = new TMemo(&form, "NotesMemo");
    notes->SetText("Motion on the drive\r\nChecked by the night guard");
    notes->Widget()->setFixedHeight(56);
    add("Notes", notes->Widget(), Qt::AlignTop);

    auto* check = new TCheckBox(&form, "AlarmCheckBox", "Sound the alarm");
    check->SetChecked(true);
    grid->addWidget(check->Widget(), row++, 1);

    auto* radio = new TRadioGroup(&form, "ModeRadioGroup", "Mode");
    radio->SetItems({"Day", "Night", "Holiday"});
    // Three columns for three items put the choices side by side; index 1 then selects "Night".
    radio->SetColumns(3);
    radio->SetItemIndex(1);
    grid->addWidget(radio->Widget(), row++, 0, 1, 2);

    auto* group = new TGroupBox(&form, "StatusGroupBox", "Status");
    group->SetCaptionColor(0x00F0E8E0);
    auto* status = new QHBoxLayout(group->Widget());
    auto* led = new TLed(group, "RunningLed", clLime);
    led->SetActive(true);
    led->Widget()->setFixedSize(16, 16);
    // Left without a SetActive call, so it shows the state a new LED starts in, next to the active
    // one.
    auto* ledOff = new TLed(group, "AlertLed", clRed);
    ledOff->Widget()->setFixedSize(16, 16);
    status->addWidget(led->Widget());
    status->addWidget((new TLabel(group, "RunningLabel", "Running"))->Widget());
    status->addSpacing(12);
    status->addWidget(ledOff->Widget());
    status->addWidget((new TLabel(group, "AlertLabel", "Alert"))->Widget());
    status->addStretch();
    grid->addWidget(group->Widget(), row++, 0, 1, 2);

    auto* bar = new TPanel(&form, "ButtonPanel");
    bar->SetBevelOuter(TBevelCut::bvNone);
    auto* buttons = new QHBoxLayout(bar->Widget());
    buttons->setContentsMargins(0, 4, 0, 0);
    auto* help = new TSpeedButton(bar, "HelpSpeedButton");
    // The cast is unchecked and relies on TSpeedButton being built on a QToolButton; a different
    // widget underneath would make this call undefined.
    static_cast<QToolButton*>(help->Widget())->setIcon(form.Widget()->style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    help->SetHint("Help");
    buttons->addWidget(help->Widget());
    // The stretch between Help and OK takes the spare width, which keeps Help at the left edge and
    // pushes OK and Cancel to the right.
    buttons->addStretch();
    auto* ok = new TButton(bar, "OkButton", "OK");
    ok->ModalResult = mrOk;
    auto* cancel = new TButton(bar, "CancelButton", "Cancel");
    cancel->ModalResult = mrCancel;
    buttons->addWidget(ok->Widget());
    buttons->addWidget(cancel->Widget());
    grid->addWidget(bar->Widget(), row++, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // Must stay last: the size hint covers only the rows added so far, and the window's height is
    // taken from it.
    form.Widget()->resize(380, form.Widget()->sizeHint().height());
}

// A check-box list and a check grid, as the settings pages use them.
void BuildLists(TForm& form)
{
    form.SetCaption("Toolkit lists");
    auto* grid = new QGridLayout(form.Widget());
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setVerticalSpacing(6);

    grid->addWidget((new TLabel(&form, "CodesLabel", "Swipe card codes:"))->Widget(), 0, 0);
    auto* codes = new TListView(&form, "SwipeCardCodeList");
    codes->SetCheckBoxes(true);
    const char* names[] = {"04:7A:19:C2 Front door", "04:11:8E:03 Night guard", "04:5D:2B:90 Cleaner",
                           "04:C4:71:AA Manager", "04:02:F0:1E Spare card"};
    // Ticks every item but the third (i == 2, the cleaner), so both states show. The 5 has to
    // match the length of names, here and in the height below.
    for (int i = 0; i < 5; ++i)
        codes->Add(names[i])->SetChecked(i != 2);
    codes->SetItemIndex(1);
    // Exactly five rows plus the frame's top and bottom edges: with rows of 18 and a frame of 1
    // that would be 5 * 18 + 2 = 92. The cast needs the list's widget to be a QFrame.
    codes->Widget()->setFixedHeight(codes->RowHeight() * 5 + 2 * static_cast<QFrame*>(codes->Widget())->frameWidth());
    grid->addWidget(codes->Widget(), 1, 0);

    grid->addWidget((new TLabel(&form, "InputsLabel", "Input lines:"))->Widget(), 2, 0);
    auto* inputs = new TStringGrid(&form, "InputGrid");
    // With no fixed columns or rows, cell 0,0 is ordinary data, and the draw handler can use col
    // and row directly as array indexes.
    inputs->SetFixedCols(0);
    inputs->SetFixedRows(0);
    inputs->SetColCount(5);
    inputs->SetRowCount(4);
    inputs->SetDefaultRowHeight(20);
    for (int col = 0; col < 4; ++col)
        inputs->SetColWidth(col, 22);
    inputs->SetColWidth(4, 240);
    auto* inputsView = static_cast<QTableView*>(inputs->Widget());
    inputsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    inputsView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The stretched last section takes what is left instead of its 240: a 340 wide window less
    // margins of 24 leaves 316, and the four narrow columns use 88, so it gets about 228 less the
    // frame.
    inputsView->horizontalHeader()->setStretchLastSection(true);
    inputs->SetRowSelect(true);
    inputs->SetEditing(true);
    inputs->DefaultDrawing = false;
    const char* lines[] = {"Door contact", "Window sensor", "Name...", "Panic button"};
    const bool ticks[4][3] = {{true, true, false}, {true, false, false}, {false, false, false}, {true, false, true}};
    // The handler runs while the window paints, after this function has returned, so the two
    // arrays are captured by copy; captured by reference they would be gone by then. With
    // DefaultDrawing off it paints the background itself before the contents.
    inputs->OnDrawCell = [inputs, lines, ticks](TObject*, int col, int row, const TRect& r, TGridDrawState state) {
        TCanvas& c = inputs->Canvas();
        c.Brush.Color = (state & gdSelected) ? TColor(0x00F3E1CC) : clWhite;
        c.FillRect(r);
        if (col == 0) {
            c.TextOut(r.Left + 7, r.Top + 2, std::to_string(row + 1));
        } else if (col < 4) {
            // Columns 1 to 3 map to ticks 0 to 2: column 3 of row 3 reads ticks[3][2], which is
            // true.
            c.DrawCheckBox(r, ticks[row][col - 1]);
        } else {
            c.Font.Color = row == 2 ? clGray : clBlack;
            c.TextOut(r.Left + 4, r.Top + 2, lines[row]);
        }
    };
    inputs->SetCell(1, 1);
    // Four rows of 20 plus the frame. These numbers repeat the row count and row height set above;
    // the scroll bars are off, so a row that did not fit would simply be cut off.
    inputs->Widget()->setFixedHeight(4 * 20 + 2 * inputsView->frameWidth());
    grid->addWidget(inputs->Widget(), 3, 0);
    form.Widget()->resize(340, form.Widget()->sizeHint().height());
}

// A fragment of the SMS page at the window's pixel sizes: the receiver group box in its page
// colours and the receiver grid with its column widths and ten-digit numbers.
void BuildPage(TForm& form)
{
    form.SetCaption("Toolkit page");
    // This page uses no layout: everything is placed by SetBounds relative to its parent. The box
    // below leaves 8 pixels on each side, 8 + 294 + 8 = 310 across and 8 + 164 + 8 = 180 down, so
    // a change of either size needs the other.
    form.Widget()->resize(310, 180);
    auto* box = new TGroupBox(&form, "SMSReceiverGroupBox", "SMS Receivers ");
    box->SetBounds(8, 8, 294, 164);
    box->SetCaptionColor(1414638);
    box->SetHighlightColor(1414638);
    box->SetFontColor(clWhite);
    auto* sender = new TLabel(box, "SenderLabel", "Sender:");
    sender->SetBounds(8, 24, 50, 14);
    auto* senderEdit = new TEdit(box, "SMSSenderEdit");
    senderEdit->SetBounds(60, 21, 120, 21);
    senderEdit->SetText("Quorvane");
    auto* grid = new TDrawGrid(box, "SMSReceiverGrid");
    // The four column widths add up to 15 + 34 + 74 + 150 = 273 and the five rows to 75, so all
    // cells fit inside 278 by 108.
    grid->SetBounds(8, 48, 278, 108);
    grid->SetFixedCols(0);
    grid->SetFixedRows(0);
    grid->SetColCount(4);
    grid->SetRowCount(5);
    grid->SetDefaultRowHeight(15);
    grid->SetColWidth(0, 15);
    grid->SetColWidth(1, 34);
    grid->SetColWidth(2, 74);
    grid->SetColWidth(3, 150);
    grid->DefaultDrawing = false;
    struct Receiver
    {
        bool on;
        const char* cc;
        const char* number;
        const char* name;
    };
    // Static, so the table outlives this function and the handler below can use it without
    // capturing it. The row number indexes it directly, so its length must match the row count.
    // Text left out is an empty string and not null, because the handler reads the first character
    // to choose between the text and a placeholder.
    static const Receiver receivers[] = {{true, "49", "1761234567", "Night guard"},
                                         {true, "44", "7700900123", "Manager"},
                                         {false, "", "", ""},
                                         {true, "1", "2025550143", "Alarm company with a long name"},
                                         {false, "33", "6123456789", "Cleaner"}};
    grid->OnDrawCell = [grid](TObject*, int col, int row, const TRect& r, TGridDrawState state) {
        TCanvas& c = grid->Canvas();
        const Receiver& rec = receivers[row];
        c.Brush.Color = (state & gdSelected) ? TColor(0x00F3E1CC) : clWhite;
        c.FillRect(r);
        c.Font.Color = clBlack;
        if (col == 0) {
            c.DrawCheckBox(r, rec.on);
        } else if (col == 1) {
            c.TextRectEllipsis(r, r.Left + 2, r.Top + 1, *rec.cc ? rec.cc : "___");
        } else if (col == 2) {
            c.TextRectEllipsis(r, r.Left + 2, r.Top + 1, *rec.number ? rec.number : "Number...");
        } else {
            c.TextRectEllipsis(r, r.Left + 2, r.Top + 1, *rec.name ? rec.name : "Name...");
        }
    };
    grid->SetCell(1, 1);
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before the argument check because Qt removes the options it knows, such as -platform,
    // from argc and argv; what remains is the program's own.
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.png> [controls|lists|page]\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Called before the form is built, since the builders take heights from size hints, which
    // depend on the font.
    SetProgramFont();
    // Declared after app so that it is destroyed first; widgets must not outlive the QApplication.
    TForm form(nullptr, "DemoForm");
    // Any other word, "controls" included, and no word at all lead to the controls window.
    if (argc > 2 && std::string(argv[2]) == "lists")
        BuildLists(form);
    else if (argc > 2 && std::string(argv[2]) == "page")
        BuildPage(form);
    else
        BuildControls(form);
    form.Show();
    // Stays 1 unless the picture is written, so closing the window before the timer fires also
    // counts as a failure.
    int result = 1;
    // The half second gives the window time to show and lay itself out inside the event loop. The
    // captures by reference hold because exec keeps main's locals alive until quit. The picture is
    // rendered from the widget, not taken from the screen, and its format follows the file name's
    // suffix.
    QTimer::singleShot(500, [&] {
        result = form.Widget()->grab().save(out) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return result;
}
