// TKeyPad: The key-pad module: pads that type a code as key strokes (section "KeyPad").
#pragma once

#include "alarmio/code_reader.h"
#include "runtime/lifetime_record.h"

class TKeyPad : public TCodeReader
{
    TLifetimeNote note_{"TKeyPad"};

public:
    explicit TKeyPad(TUtility* utility) : TCodeReader(utility, "TKeyPad", "KeyPad") {}
};
