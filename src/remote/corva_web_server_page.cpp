// The status page of the web server: every running copy with its tab, its thumbnail and its
// panel of switches and images, inside the page frame "template.html".
#include "remote/corva_web_server.h"

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "runtime/text_helpers.h"
#include "runtime/utility.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

// Spans the two columns of the page's outer table. The switch form has three columns and builds
// its own spacer in FormatStatusData.
const std::string Spacer = "<tr style=\"height: 10px;\"><td colspan=\"2\"></td></tr>";
const std::string UnavailableBox =
    "<tr><td colspan=\"2\"><table cellpadding=\"5px\" cellspacing=\"0\" border=\"0\" align=\"center\"><td nowrap "
    "align=\"center\" style=\"font-size: 14px; border: 1px solid #666666;\"><b>Status Unavailable</b></td></td></tr>"
    "</table></td></tr>";

// The switch rows of the form, in the order of the switch bytes they show (the byte is the row's
// index, except "sirenstarted", which shows byte 12).
struct TSwitchRow
{
    // The copy's process id is appended to make the field name, so "enablecam" becomes
    // "enablecam42" for process 42.
    const char* key;
    // Written into the page without going through Html, both as text and inside a quoted title
    // attribute, so a label must not contain quotes or markup.
    const char* label;
    // Used unchecked as the index into Switches, so it must stay within that container.
    int byte;
};
// Byte 11 has no row here. A new row needs its byte set explicitly, as the position in this table
// is not used to find the switch.
const TSwitchRow SwitchRows[] = {
    {"enablecam", "Enable Camera", 0},
    {"startcam", "Start/Stop Camera", 1},
    {"enablerec", "Enable Recorder", 2},
    {"enablesched", "Enable Scheduler", 3},
    {"enableftp", "Enable Image Uploading", 4},
    {"enablesms", "Enable SMS Notifications", 5},
    {"enableemail", "Enable Email Notifications", 6},
    {"enablesave", "Enable Image Archiving", 7},
    {"enablerun", "Enable Run Programs", 8},
    {"enablepushbutton", "Enable Inputs", 9},
    {"enableoutput", "Enable Outputs", 10},
    {"sirenstarted", "Start/Stop Ruzado", 12},
};

struct TStatusIcon
{
    // The image's base name: TabRow turns "ledok" into "./images/ledok.gif".
    const char* name;
    const char* title;
};

// Any value other than 0, 1 or 2 falls to the default, including the -1 that AnswerStatusPage
// gives a copy that did not answer, so such a tab shows the "Camera Off" icon.
TStatusIcon IconOf(int status)
{
    switch (status) {
    case 0: return {"ledok", "No Motion Detected"};
    case 1: return {"ledalert", "Motion Detected"};
    case 2: return {"ledalarm", "Motion Alarm Triggered"};
    default: return {"ledoff", "Camera Off"};
    }
}

// A text of a copy (its title, an image's time) as page text: the copies' titles are typed by
// their users, and a title must never become markup. The record is anyone's to write: a byte
// that is not part of a well-formed UTF-8 character becomes U+FFFD, as the page says UTF-8.
std::string Html(const std::string& text)
{
    // Walks the text byte by byte. ASCII is escaped for use both between tags and inside quoted
    // attributes; escaping twice would show the entities themselves, so callers pass raw text
    // once.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            const std::size_t length = Utf8SequenceAt(text, i);
            if (length == 0) {
                // These three bytes are U+FFFD in UTF-8. Only the one bad byte is replaced and the
                // scan goes on at the next, so two stray bytes in a row give two replacement
                // characters.
                out += "\xEF\xBF\xBD";
            } else {
                out.append(text, i, length);
                // The loop's own ++i takes the last step: a three-byte character at index 4 moves
                // i to 6 here, and the next pass starts at 7.
                i += length - 1;
            }
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// A long title breaks anywhere within its width instead of stretching the page; a short one
// keeps its own width.
constexpr int TabTitleWidth = 240;
// The result starts with a space because it is glued directly onto an open tag, as in "<b" +
// WrapStyle(168) + ">".
std::string WrapStyle(int widthPx)
{
    return " style=\"display: inline-block; width: max-content; max-width: " + std::to_string(widthPx) +
           "px; white-space: normal; overflow-wrap: anywhere; vertical-align: middle;\"";
}

std::string Lower(std::string text)
{
    // Works byte by byte and keeps the length, so a position found in the lowered text is valid in
    // the original; InitialisePage relies on that. The unsigned char parameter matters because
    // std::tolower is undefined for negative values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The fragment is cut off first, since going to the same address with a "#" part only moves within
// the page and loads nothing. The script uses single quotes because it is placed inside a
// double-quoted onclick attribute.
const char* const ReloadScript = "window.location.href=(window.location.href.split('#'))[0];";
const char* const TabMouse = " onmouseover=\"tabMouse(this, true);\" onmouseout=\"tabMouse(this, false);\"";

// The three lists run in parallel and are indexed without a check here; FormatPageData compares
// their sizes before calling. Titles arrive raw and are escaped on the way into the cell.
std::string TabRow(const std::vector<std::string>& titles, const std::vector<int>& pids,
                   const std::vector<int>& statuses)
{
    std::string row = "<tr><td colspan=\"2\"><table width=\"100%\" cellpadding=\"3px\" cellspacing=\"0\" "
                      "style=\"border-right: 1px solid black;\"><tr>";
    // TabMouse is wrapped in a std::string because a literal and a char pointer cannot be added to
    // each other.
    row += "<td class=\"navtab\" id=\"taball\" width=\"1%\" title=\"Show all images...\"" + std::string(TabMouse) +
           " onclick=\"tabMouse(this, true, 0);\" style=\"color: white; background-color: #93A9EF;\" nowrap>"
           "<img src=\"./images/brenka.gif\" style=\"cursor: pointer;\" title=\"Reload Page\" onclick=\"" +
           ReloadScript + "\">&nbsp;<b>View All</b></td>";
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const std::string pid = std::to_string(pids[i]);
        const TStatusIcon icon = IconOf(statuses[i]);
        row += "<td class=\"navtab\" id=\"tab" + pid + "\" width=\"1%\" title=\"Display selected System...\"" + TabMouse +
               " onclick=\"tabMouse(this, true, " + pid + ");\" nowrap><img src=\"./images/" + icon.name +
               ".gif\" title=\"" + icon.title + "\">&nbsp;<b" + WrapStyle(TabTitleWidth) + ">" + Html(titles[i]) +
               "</b></td>";
    }
    // The filler cell takes the width the tabs leave. "View All" and each copy ask for 1%, so
    // three copies leave 99 - 3 = 96%, and 1 + 3 + 96 makes 100.
    row += "<td class=\"navtab\" width=\"" + std::to_string(99 - static_cast<int>(pids.size())) + "%\"></td>";
    return row + "</tr></table></td></tr>";
}

// Takes the raw title and escapes it for both the heading and the attribute. A click passes the
// element "tab" + pid to tabMouse, so the id must match the one TabRow writes.
std::string Thumbnail(const std::string& pid, const std::string& title)
{
    return "<td style=\"padding: 9px;\"><table cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr><th "
           "width=\"168px\" style=\"color: white; background-color: #7494FE;\"><b" + WrapStyle(168) + ">" +
           Html(title) + "</b></th></tr><tr><td><img width=\"168px\" style=\"border: 1px solid black; cursor: "
                         "pointer;\" title=\"" +
           Html(title) + "\" src=\"./images/camera/" + pid + ".jpg\" onclick=\"tabMouse(el('tab" + pid +
           "'), true, " + pid + ");\"></td></tr></table></td>";
}

std::string RefreshBar()
{
    // Strips the fragment and then the old query, so that the new query replaces it instead of
    // piling up: "index.html?page=5&refint=10#x" becomes "index.html", to which a button may add
    // "?page=12&refint=30". The fields are read at the moment of the click; the stop button sends
    // refint=0 whatever the field says.
    const std::string base = "window.location.href=(((window.location.href.split('#'))[0]).split('?'))[0]";
    return Spacer +
           "<tr><td colspan=\"2\" align=\"left\" valign=\"bottom\"><table cellpadding=\"0\" cellspacing=\"0\" "
           "border=\"0\"><tr>"
           "<td><button class=\"refresh\" type=\"button\" title=\"Reload Page\" onclick=\"" +
           base + "+ '?page=' + el('page').value + '&refint=' + el('refint').value;\"></button></td>" +
           "<td nowrap><input type=\"hidden\" id=\"page\" value=\"0\"><b>Refresh every <input type=\"text\" "
           "id=\"refint\" title=\"Refresh every specified number of seconds\" value=\"0\" size=\"5\"> "
           "seconds.</b>&nbsp;&nbsp;&nbsp;</td>" +
           "<td><button class=\"submit\" type=\"button\" title=\"Refresh every specified number of seconds\" "
           "onclick=\"" +
           base + " + '?page=' + el('page').value + '&refint=' + el('refint').value;\"></button></td>" +
           "<td><button id=\"stopbtn\" class=\"stop\" type=\"button\" title=\"Stop Refreshing\" onclick=\"" + base +
           " + '?page=' + el('page').value + '&refint=0'\"></button></td>" +
           "</tr></table></td></tr><tr><td colspan=\"2\"><hr></td></tr>";
}

const char* const LogRow =
    "<tr><td colspan=\"2\" align=\"left\"><button class=\"showlog\" type=\"button\" title=\"Click to show raw Log "
    "File\" onclick=\"window.open('./log/Quorvane.log', 'QuorvneLog', 'toolbar=0, location=0, directories=0, "
    "status=0, menubar=0, scrollbars=1, resizable=1, width=800, height=600, top=100, left=100');\"></button></td></tr>";

} // namespace

// Splits the template into the part before the page's rows and the part after them; SendStatusPage
// later puts a page between the two. The result is true only when the guarded read succeeded and a
// non-empty frame was found.
bool TCorvaWebServer::InitialisePage()
{
    bool framed = true;
    const bool read = GuardedBy(Utility, "TCorvaWebServer::InitialisePage", [&] {
        if (!TemplateMutex->Acquire(TMutex::LockWait()))
            throw Exception("Unable to acquire template file mutex");
        // Created only after the mutex was acquired, so a failed acquire releases nothing, while
        // the early return below still releases it.
        TMutexRelease release(*TemplateMutex);
        // Both halves are emptied before the read, so without a frame SendStatusPage adds nothing
        // around the page instead of using the previous frame.
        PageHeader.clear();
        PageFooter.clear();
        // No frame is no failure of its own: the page is then answered without one.
        const std::string frame = IsRegularFile(TemplateFile) ? Utility->ReadFileToStr(TemplateFile) : std::string();
        if (frame.empty()) {
            framed = false;
            return;
        }
        // The searches run on the lowered copy, so tags match in any case, while the halves are
        // cut from the original text.
        const std::string lower = Lower(frame);
        const std::size_t cut = lower.find("</table>");
        // The header ends just before the first "</table>", leaving that table open for the page's
        // rows. Without the tag the whole frame becomes the header.
        PageHeader = cut == std::string::npos ? frame : frame.substr(0, cut);
        const std::string marker = "width=\"99%\">";
        const std::size_t foot = lower.find(marker);
        // The footer starts right after the marker, and what lies between the two cuts is dropped.
        // Without the marker the footer is empty.
        PageFooter = foot == std::string::npos ? std::string() : frame.substr(foot + marker.size());
    });
    // A page kept in the old frame is made anew.
    {
        std::lock_guard guard(keptLock_);
        // Raising the generation also stops a page still being built from being kept: it carries
        // the number read at its start, which KeepPage then finds outdated. Kept images with the
        // old number are no longer served by KeptCameraImage either.
        ++keptGeneration_;
        keptPage_ = TKeptPage();
    }
    return read && framed;
}

// Appends one copy's panel from the shared fields (TargetPid, Title, Switches and the image
// times), so the caller must hold fieldsLock_ and have filled them for this copy. With available
// false no field is read and only the box is added.
bool TCorvaWebServer::FormatStatusData(std::string& page, bool available)
{
    if (!available) {
        page += Spacer + UnavailableBox;
        return true;
    }
    const std::string pid = std::to_string(TargetPid);
    std::string panel;
    const bool built = RequestGuard("TCorvaWebServer::FormatStatusData", [&] {
        // Escaped once here; the pieces below insert these texts as they are.
        const std::string title = Html(Title);
        const std::string live = Html(LiveImageTime);
        const std::string last = Html(LastMotionTime);
        const std::string rowSpacer = "<tr style=\"height: 10px;\"><td colspan=\"3\"></td></tr>";
        // Each panel is a table cell that starts hidden, next to the "pageall" cell that
        // FormatPageData puts before it. The process id in every element id keeps the panels of
        // several copies apart.
        panel += "<td id=\"page" + pid +
                 "\" style=\"display: none;\"><table width=\"762px\" align=\"center\" cellpadding=\"3px\" "
                 "cellspacing=\"0\" border=\"0\"><col width=\"1%\"><col width=\"99%\"><tr>";
        // Each copy has a form of its own, named after its process id, and the id travels both in
        // the hidden field and in the address posted to.
        panel += "<td align=\"left\" valign=\"top\" nowrap><form name=\"statusform" + pid +
                 "\" enctype=\"multipart/form-data\" action=\"./index.html?page=" + pid +
                 "\" method=\"post\" style=\"margin: 0; padding: 0;\"><input type=\"hidden\" name=\"pid" + pid +
                 "\" value=\"" + pid +
                 "\"><table cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><col width=\"20px\"><col "
                 "width=\"98%\"><col width=\"20px\">" +
                 rowSpacer;
        for (const TSwitchRow& row : SwitchRows) {
            const bool on = Switches[static_cast<std::size_t>(row.byte)];
            // A browser sends only ticked checkboxes, so a switch that is off reaches the server
            // as a missing name, not as a value.
            panel += std::string("<tr title=\"") + row.label + "\"><td><input type=\"checkbox\" name=\"" + row.key + pid +
                     "\" title=\"" + row.label + "\" style=\"cursor: pointer;\"" + (on ? " checked" : "") +
                     "></td><td nowrap><b>" + row.label + "</b></td><td width=\"20px\"></td></tr>";
        }
        panel += rowSpacer + "<tr title=\"Permanently change Quorvane Settings\"><td><input type=\"checkbox\" name=\"permanent" +
                 pid +
                 "\" style=\"cursor: pointer;\"></td><td nowrap><b style=\"color: #B70E14;\">Make Permanent</b></td><td "
                 "width=\"20px\"></td></tr>" +
                 rowSpacer +
                 "<tr><td colspan=\"3\"><button class=\"submit\" type=\"button\" title=\"Update System Settings\" "
                 "onclick=\"document.statusform" +
                 pid + ".submit();\"></button></td></tr></table></form></td>";
        // Both pictures are placed in the same cell, the live one visible and the last motion one
        // ("T.jpg") hidden. The ids come in pairs, camimg with camimgT and camtitle with
        // camtitleT.
        panel += "<td valign=\"top\" align=\"right\" nowrap><table cellpadding=\"0\" cellspacing=\"0\" border=\"0\">"
                 "<tr><td colspan=\"2\" style=\"border: 1px solid black;\"><img id=\"camimg" +
                 pid + "\" src=\"./images/camera/" + pid + ".jpg\" title=\"Live: " + title + " [" + live +
                 "]\"><img id=\"camimgT" + pid + "\" src=\"./images/camera/" + pid + "T.jpg\" title=\"Last Motion: " +
                 title + " [" + last + "]\" style=\"display: none\"></td></tr>";
        panel += "<tr><th style=\"color: white; background-color: #7494FE;\"><button id=\"togglebutton" + pid +
                 "\" class=\"triggerimg\" type=\"button\" title=\"Toggle between the Live and the last Captured "
                 "Trigger Images\" onclick=\"toggleImage('" +
                 pid + "');\"></button></th><th align=\"center\" style=\"color: white; background-color: #7494FE;\">"
                       "<span id=\"camtitle" +
                 pid + "\" style=\"white-space: normal; overflow-wrap: anywhere;\"><b>Live:</b> " + title + " [" + live +
                 "]</span><span id=\"camtitleT" + pid +
                 "\" style=\"display: none; white-space: normal; overflow-wrap: anywhere;\"><b>Last Motion:</b> " + title +
                 " [" + last + "]</span></th></tr>";
        panel += "</table></td></tr></table></td>";
    });
    page += panel;
    if (!built)
        page += "<tr><td colspan=\"2\"><table cellpadding=\"5px\" cellspacing=\"0\" border=\"0\" align=\"center\"><td "
                "nowrap align=\"center\" style=\"font-size: 14px; border: 1px solid #666666;\"><b>Status unavailable "
                "for Quorvane Instance: [" +
                pid + "]</b></td></td></tr></table></td></tr>";
    return built;
}

// Takes the finished panels in page and replaces them with the whole body: script, tabs, refresh
// bar, thumbnails, panels and log button. A missing list or unequal sizes return false and leave
// page untouched.
bool TCorvaWebServer::FormatPageData(std::string& page, const std::vector<std::string>* titles,
                                     const std::vector<int>* processIds, const std::vector<int>* statuses)
{
    if (!titles || !processIds || !statuses || processIds->size() != titles->size() ||
        statuses->size() != titles->size())
        return false;
    std::string preload;
    std::string thumbnails = "<tr>";
    int counter = 0;
    for (std::size_t i = 0; i < processIds->size(); ++i) {
        const std::string pid = std::to_string((*processIds)[i]);
        // Four thumbnails in the first row, five in each later one.
        if (++counter > 4) {
            // The thumbnail that opens a new row is counted as 0, which is why later rows hold
            // five. With ten copies the fifth raises the counter to 5 and opens row two, the sixth
            // to ninth count 1 to 4, and the tenth opens row three.
            counter = 0;
            thumbnails += "</tr><tr>";
        }
        thumbnails += Thumbnail(pid, (*titles)[i]);
        // Loads each copy's last motion picture ahead through a script image, since its element in
        // the panel starts hidden.
        preload += "image" + pid + " = new Image();\nimage" + pid + ".src = './images/camera/" + pid + "T.jpg';\n";
    }
    thumbnails += "</tr>";
    std::string body = "<script type=\"text/javascript\">\n" + preload + "</script>\n";
    body += Spacer;
    body += TabRow(*titles, *processIds, *statuses);
    body += RefreshBar();
    body += "<tr><td colspan=\"2\"><table width=\"762px\" cellpadding=\"3px\" cellspacing=\"0\" border=\"0\"><tr>";
    body += "<td id=\"pageall\"><table width=\"762px\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">" + thumbnails +
            "</table></td>";
    // The panels are bare cells, so they must be inserted after the "pageall" cell and before the
    // row is closed.
    body += page;
    body += "</tr></table></td></tr>";
    body += "<tr><td colspan=\"2\"><hr></td></tr>";
    body += LogRow;
    body += Spacer;
    page = std::move(body);
    return true;
}

bool TCorvaWebServer::SendStatusPage(THttpListener::TAnswer* answer, const std::string& page, bool framed)
{
    if (!answer)
        return false;
    answer->Status = 200;
    answer->ContentType = "text/html; charset=utf-8";
    // The listener sends Shared in preference to Body, so bytes left over here would go out
    // instead of this page.
    answer->Shared.reset();
    if (framed) {
        answer->Body.clear();
        answer->Body.reserve(PageHeader.size() + page.size() + PageFooter.size());
        answer->Body.append(PageHeader).append(page).append(PageFooter);
    } else {
        answer->Body = page;
    }
    return true;
}

// Makes a fresh page in three steps: ask the copies without fieldsLock_, build the panels under
// it, then frame the page and perhaps keep it. A non-zero unavailablePid names a copy to be shown
// without a status.
bool TCorvaWebServer::AnswerStatusPage(THttpListener::TAnswer& answer, std::int32_t unavailablePid)
{
    std::string page;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(keptLock_);
        // Read before the copies are asked, so that any change during the build is noticed by
        // KeepPage. Read later, it could let a page with old content pass as current.
        generation = keptGeneration_;
    }
    // The copies are asked first, side by side and without the request fields: a copy that
    // makes a page wait holds no other page, and a page waits for its slowest copy only. The
    // page holds as long as the first of what it shows holds.
    std::vector<int> copies;
    std::vector<std::optional<corva_data::TStatusAnswer>> answers;
    TTime until = TTime::max();
    const bool listed = RequestGuard("TCorvaWebServer::HttpServerGetDocument", [&] {
        if (!ListCopies || !ListCopies(copies))
            copies.clear();
        std::vector<int> asked = copies;
        // The entry is replaced, not removed, so answers[i] still belongs to copies[i]. With
        // unavailablePid 0 this changes nothing.
        std::replace(asked.begin(), asked.end(), static_cast<int>(unavailablePid), 0);
        StatusesOf(asked, true, answers, until);
    });
    // If the guarded step ended early the list may be too short; the added entries are empty and
    // count as copies without an answer, and indexing by copy stays in range.
    answers.resize(copies.size());
    // Held to the end of the method, because the panels are built from fields shared between
    // requests. KeepPage takes keptLock_ while this is held, so code holding keptLock_ must not
    // wait for fieldsLock_, or the two could deadlock.
    std::lock_guard fields(fieldsLock_);
    const bool built = listed && RequestGuard("TCorvaWebServer::HttpServerGetDocument", [&] {
        ProcessIds = copies;
        if (ProcessIds.empty()) {
            FormatStatusData(page, false);
            return;
        }
        std::vector<std::string> titles;
        std::vector<int> statuses;
        for (std::size_t i = 0; i < ProcessIds.size(); ++i) {
            TargetPid = ProcessIds[i];
            if (answers[i]) {
                // Must come before Title and Status are read and before the panel is made, as it
                // moves this copy's answer into the fields they use.
                TakeStatus(*answers[i]);
                titles.push_back(Title);
                statuses.push_back(Status);
                FormatStatusData(page, true);
            } else {
                titles.push_back("Quorvane Instance: [" + std::to_string(ProcessIds[i]) + "]");
                statuses.push_back(-1);
                FormatStatusData(page, false);
            }
        }
        FormatPageData(page, &titles, &ProcessIds, &statuses);
    });
    // A page is answered in every case.
    if (!built) {
        // A failure midway can leave some panels in page; they are dropped, so the answer is the
        // box alone.
        page.clear();
        FormatStatusData(page, false);
    }
    SendStatusPage(&answer, page, true);
    // A copy shown unavailable only because its command failed is no page to keep.
    if (built && unavailablePid == 0)
        KeepPage(answer, copies, generation, until);
    return true;
}

// Turns the answer's body into shared bytes and stores them for KeptStatusPage, unless keeping is
// off or the page has already expired; then the body stays in the answer as it was.
void TCorvaWebServer::KeepPage(THttpListener::TAnswer& answer, const std::vector<int>& copies,
                               std::uint64_t generation, TTime until)
{
    const int fresh = AnswerFreshMs;
    if (fresh <= 0 || until <= std::chrono::steady_clock::now())
        return;
    // Done before the lock is taken and before the generation check: a page that turns out to be
    // outdated is not kept, but its requester still gets it through Shared.
    answer.Shared = std::make_shared<const std::string>(std::move(answer.Body));
    answer.Body.clear();
    std::lock_guard guard(keptLock_);
    // A command or a new frame meanwhile: this page may show what no longer holds.
    if (generation != keptGeneration_)
        return;
    keptPage_ = TKeptPage{copies, generation, fresh, until, answer.Shared};
}

// Serves the kept page without asking a copy for its status. A false return leaves the answer
// untouched, so the caller can still have the page made anew.
bool TCorvaWebServer::KeptStatusPage(THttpListener::TAnswer& answer)
{
    std::vector<int> copies;
    // The running copies are listed before keptLock_ is taken, so a slow listing does not hold up
    // other requests.
    if (!ListCopies || !ListCopies(copies))
        return false;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(keptLock_);
    const TKeptPage& kept = keptPage_;
    // The freshness setting must equal the one the page was kept under, so changing it drops the
    // page at once. The lists are compared in order: a page kept for {12, 40} is not served once
    // only {12} runs.
    if (!kept.Body || kept.Generation != keptGeneration_ || kept.FreshMs != AnswerFreshMs || now >= kept.Until ||
        kept.Copies != copies)
        return false;
    answer.Status = 200;
    answer.ContentType = "text/html; charset=utf-8";
    // Shares the bytes instead of copying them, and they outlive a later replacement of keptPage_
    // while this answer is still being sent.
    answer.Shared = kept.Body;
    return true;
}
