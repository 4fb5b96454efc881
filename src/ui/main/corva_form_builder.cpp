/*
 * Turns the rows of MainWindowRows into a live widget tree. For each row Build finds the parent
 * among the components made so far, creates the object, applies its text and state, and hands a
 * visual one to Place, which picks a layout from the row's place. Parents get their docking or
 * grid layout when a first child asks for it, and the sentence-like lines sit in a map that lives
 * for one Build. Since parents are looked up by name among registered components, a parent's row
 * must stand before its children's. Captions are joined to fields after the last row.
 */
#include "ui/main/corva_form_builder.h"

#include "ui/main/control_table.h"
#include "ui/main/corva_form.h"
#include "platform/exception.h"
#include "toolkit/label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <map>
#include <sstream>
#include <utility>

namespace {

// Empty text gives no lines at all, and a newline at the very end adds no empty last line:
// "a\nb\n" gives a and b. ApplyText relies on the empty result to leave a radio group alone.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The parent's docking layout, made on first use.
TAlignLayout& DockLayout(QWidget* parent)
{
    // A widget carries one layout, so the children of one parent should be either all docked or
    // all on the page grid; a mixed parent would ask for a second layout.
    if (auto* layout = dynamic_cast<TAlignLayout*>(parent->layout()))
        return *layout;
    return *new TAlignLayout(parent);
}

// The parent's page grid, made on first use: two cells per column, the field's label and the field.
QGridLayout& GridLayout(QWidget* parent)
{
    if (auto* layout = dynamic_cast<QGridLayout*>(parent->layout()))
        return *layout;
    auto* layout = new QGridLayout(parent);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(6);
    return *layout;
}

// Where the children of a control go: a scroll box keeps them on its contents.
QWidget* ChildArea(TObject* object)
{
    // Tested ahead of the general branch, which would hand out the box's own widget instead of the
    // contents that scroll.
    if (auto* scroll = dynamic_cast<TScrollBox*>(object))
        return scroll->Contents();
    if (auto* control = dynamic_cast<TControl*>(object))
        return control->Widget();
    // A parent without a widget gives null; Place then leaves the child without a position.
    return nullptr;
}

// Lowest heights of the kinds that have no natural height of their own inside a page grid.
int MinimumHeight(const TControlRow& row)
{
    const std::string kind = row.Fact->Kind;
    if (kind == "TListView" || kind == "TStringGrid")
        return 110;
    if (kind == "TMemo")
        return 64;
    // Zero stands for "no minimum": Place sets a height just when the result is not zero.
    return 0;
}

// Sends the one text of the row to whatever the control's class uses it for. The first cast that
// succeeds wins, so a class derived from another one in this chain has to be tested before its
// base.
void ApplyText(TObject* object, const TControlFact& fact)
{
    const std::string text = fact.Text;
    if (auto* title = dynamic_cast<TTitleBarPanel*>(object))
        title->SetTitle(text);
    else if (auto* bar = dynamic_cast<TCustomTitleBar*>(object)) {
        bar->SetBevelOuter(TBevelCut::bvNone);
        bar->SetCaption(text);
    }
    else if (auto* panel = dynamic_cast<TPanel*>(object)) {
        // Flat panels: the window draws its lines with its border strips, not with bevels.
        panel->SetBevelOuter(TBevelCut::bvNone);
        panel->SetCaption(text);
    }
    else if (auto* label = dynamic_cast<TLabel*>(object))
        label->SetCaption(text);
    else if (auto* edit = dynamic_cast<TEdit*>(object))
        edit->SetText(text);
    else if (auto* memo = dynamic_cast<TMemo*>(object))
        memo->SetText(text);
    else if (auto* check = dynamic_cast<TCheckBox*>(object))
        check->SetCaption(text);
    else if (auto* radio = dynamic_cast<TRadioButton*>(object))
        radio->SetCaption(text);
    else if (auto* button = dynamic_cast<TGlyphButton*>(object))
        button->SetCaption(text);
    else if (auto* header = dynamic_cast<THeaderButton*>(object))
        header->SetCaption(text);
    else if (auto* group = dynamic_cast<TGroupBox*>(object))
        group->SetCaption(text);
    else if (auto* combo = dynamic_cast<TComboBox*>(object)) {
        combo->SetStyle(fact.Flags & rfEditable ? TComboBoxStyle::csDropDown : TComboBoxStyle::csDropDownList);
        combo->SetItems(Lines(text));
        // Text with content selects its first line; an empty text leaves nothing selected.
        combo->SetItemIndex(text.empty() ? -1 : 0);
    } else if (auto* radios = dynamic_cast<TRadioGroup*>(object)) {
        std::vector<std::string> lines = Lines(text);
        // The first line is the caption and the rest are the choices, set side by side with the
        // last one selected. "Mode\nA\nB" gives the caption Mode, two columns and index 1. A
        // caption alone gives one column, no items and index -1.
        if (!lines.empty()) {
            radios->SetCaption(lines.front());
            lines.erase(lines.begin());
            radios->SetColumns(static_cast<int>(std::max<std::size_t>(1, lines.size())));
            radios->SetItems(lines);
            radios->SetItemIndex(static_cast<int>(lines.size()) - 1);
        }
    }
}

// Timers, menu items and the tray icon are finished in their own branches; other objects that are
// not controls take nothing from the row here.
void ApplyState(TObject* object, const TControlFact& fact)
{
    if (auto* timer = dynamic_cast<TTimer*>(object)) {
        // Every timer of the form starts switched off; the program switches them on.
        timer->SetEnabled(false);
        timer->SetInterval(fact.Interval);
        return;
    }
#if QV_HAVE_TRAY
    if (auto* item = dynamic_cast<TMenuItem*>(object)) {
        item->SetCaption(fact.Text);
        item->SetHint(fact.Hint);
        if (fact.Flags & rfDisabled)
            item->SetEnabled(false);
        return;
    }
    if (auto* tray = dynamic_cast<TTrayIcon*>(object)) {
        tray->SetHint(fact.Hint);
        return;
    }
#endif
    auto* control = dynamic_cast<TControl*>(object);
    if (!control)
        return;
    ApplyText(object, fact);
    control->SetHint(fact.Hint);
    if (fact.Flags & rfDisabled)
        control->SetEnabled(false);
    if (fact.Flags & rfChecked) {
        if (auto* check = dynamic_cast<TCheckBox*>(object))
            check->SetChecked(true);
        else if (auto* radio = dynamic_cast<TRadioButton*>(object))
            radio->SetChecked(true);
    }
    if (fact.Flags & rfTime)
        if (auto* picker = dynamic_cast<TDateTimePicker*>(object))
            picker->SetKind(TDateTimeKind::dtkTime);
    if (fact.Flags & rfPassword)
        if (auto* edit = dynamic_cast<TEdit*>(object))
            edit->SetPasswordChar('*');
    if (auto* track = dynamic_cast<TTrackBar*>(object)) {
        // For a track bar Interval is the upper end of the range, not a period: Interval 10 with
        // Position 4 gives 0 to 10, standing at 4.
        track->SetRange(0, fact.Interval);
        track->SetPosition(fact.Position);
    }
}

// The lines of the sentence-like rows of the pages, by parent and row.
using TLines = std::map<std::pair<QWidget*, int>, QHBoxLayout*>;

QHBoxLayout& Line(TLines& lines, QWidget* parent, int row)
{
    // A new key starts with a null pointer, and the reference lets the layout made below be stored
    // in the map at once. The parent is part of the key because row numbers repeat from page to
    // page.
    QHBoxLayout*& line = lines[{parent, row}];
    if (!line) {
        line = new QHBoxLayout;
        line->setSpacing(6);
        // The stretch stays the last item and pushes the controls to the left; Place counts on it
        // being there.
        line->addStretch(1);
        GridLayout(parent).addLayout(line, row, 0, 1, -1);
    }
    return *line;
}

void Place(TObject* object, const TControlRow& row, TObject* parentObject, QWidget* parent, TLines& lines)
{
    auto* control = dynamic_cast<TControl*>(object);
    if (!control || !parent)
        return;
    QWidget* widget = control->Widget();
    // Within a grid the span chooses the form: 0 joins the row's line, a negative span takes the
    // label cell of a column, and a positive one is an ordinary field. Without a grid the control
    // is stacked in a scroll box, set at fixed bounds or docked.
    const TPlace& place = row.Place;
    if (place.Grid && place.Span == 0) {
        QHBoxLayout& line = Line(lines, parent, place.Row);
        // Rows come in build order; the line keeps them in the order of their positions.
        int at = 0;
        // The last item is the stretch, hence count() - 1. With controls at positions 1 and 3, a
        // new one at 2 passes the first and stops at index 1, between them.
        while (at < line.count() - 1 && line.itemAt(at)->widget() &&
               line.itemAt(at)->widget()->property("qvLinePosition").toInt() < place.Col)
            ++at;
        widget->setProperty("qvLinePosition", place.Col);
        line.insertWidget(at, widget);
        if (*row.Label) {
            auto* label = new QLabel(QString::fromStdString(row.Label), parent);
            label->setBuddy(widget);
            label->setProperty("qvLinePosition", place.Col);
            // The same index again moves the control one step right, so its label stands just
            // before it.
            line.insertWidget(at, label);
        }
        // Numbers in a sentence need little room; a value panel needs some.
        const std::string text = row.Fact->Text;
        // "12.5" counts as a number and gets the narrow limit; an empty edit does not, and gets
        // the wide minimum.
        if (dynamic_cast<TEdit*>(object) && !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos)
            widget->setMaximumWidth(72);
        else if (dynamic_cast<TEdit*>(object))
            widget->setMinimumWidth(260);
        else if (dynamic_cast<TPanel*>(object))
            widget->setMinimumSize(44, 20);
        else if (dynamic_cast<TUpDown*>(object))
            widget->setFixedWidth(18);
    } else if (place.Grid && place.Span < 0) {
        QGridLayout& grid = GridLayout(parent);
        const int column = place.Col * 2;
        // The label cell may already be covered by an unlabelled field that spans the whole
        // column. That field gives up its first cell: one at cell 0 spanning 2 moves to cell 1
        // spanning 1, and the new control takes cell 0.
        if (QLayoutItem* item = grid.itemAtPosition(place.Row, column); item && item->widget()) {
            int top = 0, left = 0, rows = 0, columns = 0;
            grid.getItemPosition(grid.indexOf(item), &top, &left, &rows, &columns);
            if (left == column && columns > 1) {
                QWidget* field = item->widget();
                grid.removeWidget(field);
                grid.addWidget(field, top, left + 1, rows, columns - 1);
            }
        }
        grid.addWidget(widget, place.Row, column);
    } else if (place.Grid) {
        QGridLayout& grid = GridLayout(parent);
        const int column = place.Col * 2;
        // Spans are counted in page columns, cells in halves of them. Col 1 with Span 2 puts a
        // label in cell 2 and the field in cells 3 to 5; without a label the field takes cells 2
        // to 5.
        const int span = place.Span * 2;
        if (*row.Label) {
            auto* label = new QLabel(QString::fromStdString(row.Label), parent);
            label->setBuddy(widget);
            grid.addWidget(label, place.Row, column);
            grid.addWidget(widget, place.Row, column + 1, 1, span - 1);
        } else
            grid.addWidget(widget, place.Row, column, 1, span);
        if (const int height = MinimumHeight(row))
            widget->setMinimumHeight(height);
    } else if (dynamic_cast<TScrollBox*>(parentObject)) {
        // The page panels stack on the scroll box's contents; only one shows at a time.
        auto* stack = dynamic_cast<QVBoxLayout*>(parent->layout());
        if (!stack) {
            stack = new QVBoxLayout(parent);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->addStretch(1);
        }
        // Inserted before the closing stretch, so panels keep their table order and stay at the
        // top.
        stack->insertWidget(stack->count() - 1, widget);
    } else if (place.Dock == TAlign::alNone)
        widget->setGeometry(place.Left, place.Top, place.Width, place.Height);
    else
        DockLayout(parent).AddAligned(widget, place.Dock, place.Size);
    // Hidden only once placed, so that a docked strip takes its room back when shown.
    if (row.Fact->Flags & rfHidden)
        control->SetVisible(false);
}

}  // namespace

// A broken table ends the build with an exception that names the row at fault; what was created up
// to then stays registered in the form.
void TCorvaFormBuilder::Build(TCorvaForm& form)
{
    // Holds plain pointers: the line layouts belong to the grids they were added to and outlive
    // this map.
    TLines lines;
    for (const TControlRow& row : MainWindowRows()) {
        const TControlFact& fact = *row.Fact;
        QWidget* parent = form.Widget();
        TObject* parentObject = &form;
        // An empty parent name means the form itself.
        if (*row.Parent) {
            const auto found = form.components_.find(row.Parent);
            if (found == form.components_.end())
                throw Exception(std::string("Unknown parent ") + row.Parent + " of " + fact.Name);
            parentObject = found->second;
            parent = ChildArea(parentObject);
        }
        TObject* object = fact.Create(form, row.Place.NonVisual ? nullptr : parent);
        // A control marked as non-visual was created without a parent and would not be laid out,
        // so the table is refused.
        if (row.Place.NonVisual && dynamic_cast<TControl*>(object))
            throw Exception(std::string("The control ") + fact.Name + " has no place in the layout");
        if (!form.components_.emplace(fact.Name, object).second)
            throw Exception(std::string("Duplicate control name ") + fact.Name);
        form.names_.push_back(fact.Name);
        ApplyState(object, fact);
        if (!row.Place.NonVisual)
            Place(object, row, parentObject, parent, lines);
    }
    // Done after all rows, because a label may come before the field it belongs to.
    for (const TCaptionedField& caption : MainWindowCaptions()) {
        const auto label = form.components_.find(caption.Label);
        const auto field = form.components_.find(caption.Field);
        auto* labelControl = label == form.components_.end() ? nullptr : dynamic_cast<TLabel*>(label->second);
        auto* fieldControl = field == form.components_.end() ? nullptr : dynamic_cast<TControl*>(field->second);
        if (!labelControl || !fieldControl)
            throw Exception(std::string("No label ") + caption.Label + " or no field " + caption.Field);
        labelControl->SetFocusControl(fieldControl);
    }
}
