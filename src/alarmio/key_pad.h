// TKeyPad: The key-pad module: pads that type a code as key strokes (section "KeyPad"). An entry
// is the code's first six characters.
#pragma once

#include "alarmio/code_reader.h"
#include "runtime/lifetime_record.h"

class TKeyPad : public TCodeReader
{
    TLifetimeNote note_{"TKeyPad"};

public:
    static constexpr TCodeReaderTraits Kind{"TKeyPad", "KeyPad", "Key Pad Authenticated: [Code = ", 6, false, true};

    explicit TKeyPad(TUtility* utility) : TCodeReader(utility, Kind) {}
};
