// What a notification thread reports with its success message, copied into the posted message so
// that the main form never reads the thread's own fields for it.
#pragma once

#include <string>

// WM_SENDEMAIL: the addresses of the message just sent.
struct TEmailSentReport
{
    std::string Recipient;
    std::string Sender;
};

// WM_SENDFILES: the finished FTP job.
struct TFilesSentReport
{
    std::string Server;  // host name of the FTP server
    bool Deletion = false;  // the job deleted uploaded files
    int JobType = 0;  // 0 images, 1 the remote-control configuration
};
