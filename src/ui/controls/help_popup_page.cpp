/*
 * Writes a popup help page from its parts and recovers the parts from such a page. Both directions
 * share one template: the reader cuts the parts out by their markers, builds the page again from
 * them and accepts the input only if the two are identical byte for byte. A change to any literal
 * in the writer, even a space or a line end, therefore makes pages written earlier unreadable
 * here.
 */
#include "ui/controls/help_popup_page.h"

namespace {

const char* const CrLf = "\r\n";

} // namespace

// The strings go in as given, without escaping, so title and body must already be HTML.
std::string HelpPopupPage(const std::string& title, bool saveMarker, const std::string& imageName,
                          const std::string& body, THelpPopupLayout layout)
{
    const std::string marker = saveMarker ? "<!--SAVE-->" : "";
    // Closes its own table cell, so the layouts below only open one before it.
    const std::string image = marker + "<!--IMAGE--><img src=\"./images/" + imageName + "\" border=\"0\"/><!--/IMAGE--></td>";
    // Already ends with a line end, which is why it is appended directly and not through line(),
    // which would add a second one.
    const std::string text = std::string("<!--TEXT-->") + CrLf + body + CrLf + "<!--/TEXT-->" + CrLf;
    std::string page;
    const auto line = [&page](const std::string& l) { page += l + CrLf; };
    line(" <html>");
    line("  <head>");
    line("   <meta http-equiv=\"expires\" content=\"0\">");
    line("   <title>" + title + "</title>");
    line("   <script type=\"text/javascript\" src=\"./js/GetMetrics.js\"></script>");
    line("  </head>");
    line("  <body id=\"idBody\" onload=\"loadContent();\" contentHeight=\"\" contentWidth=\"\" style=\"margin: 0px; "
         "overflow: visible;\">");
    line("   <table id=\"popupTable\" cellpadding=\"0\" cellspacing=\"3px\" border=\"0\" bordercolor=\"\" "
         "style=\"padding: 0px; font-family: MS Sans Serif, verdana,arial,helvetica; font-size: 12px; color: "
         "#003675; background-color: #FFFFE7;\">");
    // The text cell's border is on the side facing the picture: text below it gets border-top. The
    // reader tells the layouts apart by that word alone.
    switch (layout) {
    case THelpPopupLayout::Beside:
        line("    <tr>");
        line("     <td valign=\"top\">" + image);
        line("     <td nowrap style=\"border-left: 1px solid #0A246A; padding: 0px 3px 0px 5px; padding: 0px 3px 0px "
             "3px;\">");
        page += text;
        line("     </td>");
        line("    </tr>");
        break;
    case THelpPopupLayout::Below:
        line("    <tr>");
        line("     <td align=\"center\" valign=\"top\">" + image);
        line("    </tr>");
        line("    <tr>");
        line("     <td nowrap style=\"border-top: 1px solid #0A246A; padding: 0px 3px 0px 3px;\">");
        page += text;
        line("     </td>");
        line("    </tr>");
        break;
    case THelpPopupLayout::Above:
        line("    <tr>");
        line("     <td nowrap style=\"border-bottom: 1px solid #0A246A; padding: 0px 3px 0px 3px;\">");
        page += text;
        line("     </td>");
        line("    </tr>");
        line("    <tr>");
        line("     <td align=\"center\" valign=\"top\">" + image);
        line("    </tr>");
        break;
    }
    line("   </table>");
    line("  </body>");
    line(" </html>");
    return page;
}

namespace {

// The text between the first "before" and the next "after"; false when either is missing.
bool Between(const std::string& text, const std::string& before, const std::string& after, std::string& found)
{
    const size_t start = text.find(before);
    if (start == std::string::npos)
        return false;
    // Searched from behind the opening marker, so an earlier closing one doesn't count:
    // "<title>A</title>" gives start 0, end 8 and a length of 8 - 0 - 7 = 1.
    const size_t end = text.find(after, start + before.size());
    if (end == std::string::npos)
        return false;
    found = text.substr(start + before.size(), end - start - before.size());
    return true;
}

} // namespace

// On false, parts may already be partly filled.
bool ReadHelpPopupPage(const std::string& html, THelpPopupParts& parts)
{
    std::string side;
    if (!Between(html, "<title>", "</title>", parts.Title) ||
        !Between(html, "<!--IMAGE--><img src=\"./images/", "\"", parts.ImageName) ||
        !Between(html, std::string("<!--TEXT-->") + CrLf, std::string(CrLf) + "<!--/TEXT-->", parts.Body) ||
        !Between(html, "<td nowrap style=\"border-", ":", side))
        return false;
    // May also match inside the body; the comparison at the end then fails, as the rebuilt page
    // has a marker the input lacks.
    parts.SaveMarker = html.find("<!--SAVE--><!--IMAGE-->") != std::string::npos;
    if (side == "left")
        parts.Layout = THelpPopupLayout::Beside;
    else if (side == "top")
        parts.Layout = THelpPopupLayout::Below;
    else if (side == "bottom")
        parts.Layout = THelpPopupLayout::Above;
    else
        return false;
    // Catches whatever the searches passed over, such as extra markup or a body cut short at an
    // end marker of its own.
    return HelpPopupPage(parts.Title, parts.SaveMarker, parts.ImageName, parts.Body, parts.Layout) == html;
}
