// Builds the main window from its tables: creates every control under its parent in table order,
// gives it its initial text, hint and state, and lays it out (docked, in a page grid or at fixed
// bounds).
#pragma once

class TCorvaForm;

class TCorvaFormBuilder
{
public:
    static void Build(TCorvaForm& form);
};
