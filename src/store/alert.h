// TAlert: one [alerts] row joined with its image set. A plain record: the security log's rows and
// the alert store each own one. RowId (inherited) holds the alert's own row id, SequenceRowId the
// row id of its image set, and Type the set's type.
#pragma once

#include "store/sequence.h"

class TAlert : public TSequence
{
public:
    TAlert();
    // Copies the alert's values, the three times and the texts; the copy has no database, and its
    // count, current time and result slots start at zero.
    TAlert(const TAlert& other);
    TAlert& operator=(const TAlert&) = delete;

    bool Initialise() override;

    int SequenceRowId = -1;
    int TriggerIndex = -1;  // position of the trigger image in the set, from 0
    int Source = 0;
    int Notify = 0;  // 1 archive, 2 upload, 4 programs, 8 e-mail, 16 SMS, 32 outputs
    int Row = -1;    // grid cell of the motion, from 1
    int Col = -1;
    int NumRows = 0;
    int NumCols = 0;
    int Width = 0;
    int Height = 0;
    TCorvaDateTime AlertTime;  // time of the trigger image
};
