// The notices an alert sends: SMS and MMS through the gateways, e-mail, the upload of its images
// and the user's programs. Until their senders are built they start nothing and keep a line per
// request, which the alert's tests read.
#include "engine/corva.h"

void TCorvaForm::TCorva::SendSMS(int gateway, const std::string&, int kind)
{
    NoticesAsked.push_back("sms " + std::to_string(gateway) + " " + std::to_string(kind));
}

void TCorvaForm::TCorva::SendEmail(const std::string&, bool attachImages, int kind)
{
    NoticesAsked.push_back("email " + std::to_string(kind) + (attachImages ? " attach" : ""));
}

void TCorvaForm::TCorva::SendFiles()
{
    NoticesAsked.push_back("upload");
}

void TCorvaForm::TCorva::RunPrograms()
{
    NoticesAsked.push_back("programs");
}
