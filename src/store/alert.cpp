/*
 * Alert records with fixed defaults and a copy made field by field. Both constructors swallow what
 * their bodies throw, so an interrupted copy keeps the values assigned so far.
 */
#include "store/alert.h"

TAlert::TAlert()
{
    try {
        TAlert::Initialise();
    } catch (...) {
    }
}

// The base part is default-constructed, not copied, so inherited values reach the copy only
// through the assignments below; a new field must be added here too.
TAlert::TAlert(const TAlert& other) : TSequence()
{
    try {
        IsAlert = other.IsAlert;
        RowId = other.RowId;
        Type = other.Type;
        SequenceRowId = other.SequenceRowId;
        TriggerIndex = other.TriggerIndex;
        Source = other.Source;
        Notify = other.Notify;
        Row = other.Row;
        Col = other.Col;
        NumRows = other.NumRows;
        NumCols = other.NumCols;
        Width = other.Width;
        Height = other.Height;
        StartTime = other.StartTime;
        AlertTime = other.AlertTime;
        FinishTime = other.FinishTime;
        FilePath = other.FilePath;
        FilePrefix = other.FilePrefix;
        FileExt = other.FileExt;
    } catch (...) {
    }
}

// Inherited times and file texts keep their values here; false means that resetting AlertTime
// threw.
bool TAlert::Initialise()
{
    // The sequence part was set up by the base constructor; only the alert's own values reset.
    try {
        IsAlert = 1;
        SequenceRowId = -1;
        TriggerIndex = -1;
        Source = 0;
        Notify = 0;
        Row = -1;
        Col = -1;
        NumRows = 0;
        NumCols = 0;
        Width = 0;
        Height = 0;
        AlertTime.Initialise();
        return true;
    } catch (...) {
        return false;
    }
}
