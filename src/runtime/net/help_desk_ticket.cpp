/*
 * Joins ticket fields, unchanged, into name=value lines and reduces a host setting to the server
 * part of an https page address.
 */
#include "runtime/net/help_desk_ticket.h"

#include "runtime/text_helpers.h"

std::vector<std::string> HelpDeskPairs(const THelpDeskTicket& ticket)
{
    return {
        "CT_Phat=true",
        "CT_Name=" + ticket.Name,
        "CT_Email=" + ticket.Email,
        "CT_Priority=" + ticket.Priority,
        "CT_Subject=" + ticket.Subject,
        "CT_Message=" + ticket.Message,
        "CT_Department=" + ticket.Department,
        "CT_Notify=" + ticket.Notify,
    };
}

std::string HelpDeskPage(const std::string& host)
{
    std::string server = TrimText(host);
    if (const size_t scheme = server.find("://"); scheme != std::string::npos)
        server = server.substr(scheme + 3);
    while (!server.empty() && server.back() == '/')
        server.pop_back();
    return server.empty() ? std::string() : "https://" + server + "/help/index.html";
}
