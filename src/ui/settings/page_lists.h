// The list editors of the settings pages, made once for the main form and bound to its buttons
// and list views. The form owns them.
#pragma once

class TCorvaForm;

void InstallPageLists(TCorvaForm& form);
