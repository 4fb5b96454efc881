// The remote control page's own handlers: the URL's enabling box, the include boxes of the ten
// switches, and the configuration file's, the web page's and the upload's buttons.
#pragma once

class TCorvaForm;

// Binds the OnClick of EnableRemoteURLCheckBox, the ten include boxes, EditRemoteINIFileButton,
// BrowseRemoteINIFileButton, BrowseRemoteWebPageButton and UploadRemotePageButton.
void InstallRemotePage(TCorvaForm& form);
