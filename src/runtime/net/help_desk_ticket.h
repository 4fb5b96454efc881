// A ticket for the help desk: its fields, the name=value lines the help desk reads, and the page
// they go to. Tickets from the ticket form and the program's error reports are built the same way.
#pragma once

#include <string>
#include <vector>

struct THelpDeskTicket
{
    std::string Name;
    std::string Email;
    std::string Priority;    // "1" Low .. "4" Critical
    std::string Subject;
    std::string Message;     // line breaks stay inside the one value
    std::string Department;  // "1" .. "3", or "Error" for an error report
    std::string Notify;      // "on" or "off"
};

// "CT_Phat" to "CT_Notify" in the order the help desk reads them.
std::vector<std::string> HelpDeskPairs(const THelpDeskTicket& ticket);

// "https://" + host + "/help/index.html" for a "host" or "host:port" (a scheme given with it is
// dropped: tickets always go over TLS); "" for a blank host.
std::string HelpDeskPage(const std::string& host);
