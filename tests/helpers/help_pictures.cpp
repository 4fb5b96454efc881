// Retakes the help's pictures and link areas from the main window as built: for each map page named
// in <help>/Popups/controls.txt ("page<TAB>control<TAB>title" lines) a picture of the window in that
// state as images/<page>.jpg and its <map> areas over the listed controls; for each control a
// picture of it as Popups/images/<control>.jpg; so too for each configuration page's control that
// has a popup.
//   qvhelper_help_pictures <help folder>
// Run by scripts/retake-help-pictures.
#include "toolkit/group_box.h"
#include "ui/main/control_table.h"
#include "ui/main/artwork.h"
#include "ui/main/corva_form.h"
#include "window_picture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct TListed
{
    QString page;
    QString control;
    QString title;
};

std::vector<TListed> ReadList(const QString& path)
{
    std::vector<TListed> list;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return list;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().split('\t');
        if (parts.size() == 3)
            list.push_back({parts[0], parts[1], parts[2]});
    }
    return list;
}

// The settings page a help page named "<X>Page" shows: the group box "Config<X>GroupBox".
TGroupBox* SettingsPage(TCorvaForm& form, const QString& page)
{
    if (!page.endsWith("Page"))
        return nullptr;
    const std::string name = "Config" + page.chopped(4).toStdString() + "GroupBox";
    for (TGroupBox* p : form.ConfigPages())
        if (p->Name() == name)
            return p;
    return nullptr;
}

// The window as the page shows it: the camera display, the configuration pane on its status page
// or on the settings page the help page explains, the player pane or the security log, switched
// through the published controls.
void ShowState(TCorvaForm& form, const QString& page)
{
    TGroupBox* settings = SettingsPage(form, page);
    const bool configuring = page == "Configuration" || settings;
    form.ConfigPanel->SetVisible(configuring);
    form.PlayerPanel->SetVisible(page == "Player");
    form.EventLogPanel->SetVisible(page == "SecurityLog");
    form.GridPanel->SetVisible(page == "MainWindow");
    for (TControl* c : std::initializer_list<TControl*>{form.ControlPanel, form.ControlPanelBorder})
        c->SetVisible(!configuring);
    if (configuring) {
        const std::vector<TGroupBox*> pages = form.ConfigPages();
        for (TGroupBox* p : pages)
            p->SetVisible(p == (settings ? settings : pages.front()));
    }
    qvtest::SettleWindow();
}

bool Save(const QImage& image, const QString& path)
{
    if (!image.save(path, "JPG", 90)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("saved %s\n", qPrintable(path));
    return true;
}

// Replaces the areas of the page's map with lines for its controls as they lie on the picture.
bool WriteAreas(const QString& pagePath, const QString& areas)
{
    QFile file(pagePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString html = QString::fromUtf8(file.readAll());
    file.close();
    static const QRegularExpression block(R"((<map[^>]+>).*?(</map))",
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = block.match(html);
    if (!match.hasMatch())
        return false;
    html.replace(match.capturedStart(), match.capturedLength(), match.captured(1) + areas + match.captured(2));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(html.toUtf8());
    return true;
}

// The pictures of the configuration pages' controls that have a popup, each page shown in turn.
bool TakePageControls(TCorvaForm& form, const QString& help)
{
    bool ok = true;
    ShowState(form, "Configuration");
    for (TGroupBox* page : form.ConfigPages()) {
        for (TGroupBox* p : form.ConfigPages())
            p->SetVisible(p == page);
        qvtest::SettleWindow();
        for (const TControlRow& row : MainWindowRows()) {
            if (row.Fact->Page != page->Name())
                continue;
            auto* control = dynamic_cast<TControl*>(form.FindComponent(row.Fact->Name));
            if (!control)
                continue;
            const QString name = QString::fromUtf8(row.Fact->Name);
            if (!QFile::exists(help + "/Popups/" + name + ".html"))
                continue;
            QImage part = control->Widget()->grab().toImage();
            if (part.width() > 200)
                part = part.scaledToWidth(200, Qt::SmoothTransformation);
            ok = Save(part, help + "/Popups/images/" + name + ".jpg") && ok;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString help = qvtest::PictureFolder(argc, argv);
    if (help.isEmpty())
        return 2;
    QDir().mkpath(help + "/Popups/images");
    const std::vector<TListed> list = ReadList(help + "/Popups/controls.txt");
    if (list.empty()) {
        std::fprintf(stderr, "no controls listed in %s/Popups/controls.txt\n", qPrintable(help));
        return 1;
    }
    TCorvaForm form;
    form.Show();
    qvtest::SettleWindow();
    std::map<QString, std::vector<TListed>> pages;
    for (const TListed& listed : list)
        pages[listed.page].push_back(listed);
    bool ok = true;
    for (const auto& [page, controls] : pages) {
        ShowState(form, page);
        const QImage picture = form.Widget()->grab().toImage();
        ok = Save(picture, help + "/images/" + page + ".jpg") && ok;
        QString areas;
        for (const TListed& listed : controls) {
            auto* control = dynamic_cast<TControl*>(form.FindComponent(listed.control.toStdString()));
            if (!control || !control->Widget()->isVisible()) {
                std::fprintf(stderr, "%s: %s is not shown\n", qPrintable(page), qPrintable(listed.control));
                ok = false;
                continue;
            }
            const QRect rect(control->Widget()->mapTo(form.Widget(), QPoint(0, 0)), control->Widget()->size());
            areas += QString("     <area shape=\"rect\" alt=\"\" href=\"\" coords=\"%1,%2,%3,%4\" title=\"%5\" "
                             "onClick=\"return showPopup(event, '%6.html')\"/>\r\n")
                         .arg(rect.left())
                         .arg(rect.top())
                         .arg(rect.right())
                         .arg(rect.bottom())
                         .arg(listed.title.toHtmlEscaped(), listed.control);
            QImage part = picture.copy(rect);
            if (part.width() > 200)
                part = part.scaledToWidth(200, Qt::SmoothTransformation);
            ok = Save(part, help + "/Popups/images/" + listed.control + ".jpg") && ok;
        }
        if (!WriteAreas(help + "/" + page + ".html", areas)) {
            std::fprintf(stderr, "no <map> in %s.html\n", qPrintable(page));
            ok = false;
        }
    }
    ok = Save(PaintHelpIcon(), help + "/Popups/images/NoHelp.jpg") && ok;
    ok = TakePageControls(form, help) && ok;
    return ok ? 0 : 1;
}
