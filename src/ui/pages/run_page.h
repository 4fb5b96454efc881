// The programs page's own handlers: the browse button and the list's resize.
#pragma once

class TCorvaForm;

// Binds RunProgramButton's OnClick and RunProgramList's OnResize.
void InstallRunPage(TCorvaForm& form);
