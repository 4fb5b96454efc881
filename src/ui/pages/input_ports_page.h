// The input lines page's own handlers: the line grid, the COM port mirror and the panic message's
// count and warning.
#pragma once

class TCorvaForm;

void InstallInputPage(TCorvaForm& form);
