// The upload page's own handlers: the two exclusive image choices and "Clear Now".
#pragma once

class TCorvaForm;

// Binds the OnClick of UploadSingleImageCheckBox, UploadAllImagesCheckBox and
// ClearUploadedFilesButton.
void InstallFTPPage(TCorvaForm& form);
