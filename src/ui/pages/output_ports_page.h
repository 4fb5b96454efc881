// The output lines page's own handlers: the line grid, the COM port mirror, the volume, the
// browse button and the two siren tests.
#pragma once

class TCorvaForm;

void InstallOutputPage(TCorvaForm& form);
