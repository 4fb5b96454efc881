// A control's popup page as the program writes it (byte for byte, CR LF line ends): its title, its
// picture from Popups/images/ and its text, the text beside, above or below the picture.
#pragma once

#include <string>

enum class THelpPopupLayout { Beside, Above, Below };

// body: the text block as written between its markers, lines ending "<br>" but the last.
// saveMarker: the authoring window keeps the popup's picture when it saves again.
std::string HelpPopupPage(const std::string& title, bool saveMarker, const std::string& imageName,
                          const std::string& body, THelpPopupLayout layout);

// What a popup page is written from.
struct THelpPopupParts
{
    std::string Title;
    bool SaveMarker = false;
    std::string ImageName;
    std::string Body;
    THelpPopupLayout Layout = THelpPopupLayout::Beside;
};

// Reads a popup page back; true only when HelpPopupPage writes exactly html from the parts read,
// so that a page edited by hand in any way reads as no popup of this format.
bool ReadHelpPopupPage(const std::string& html, THelpPopupParts& parts);
