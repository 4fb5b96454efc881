// TSwipeCard: The swipe-card module: readers that type a card's code as key strokes (section
// "SwipeCard").
#pragma once

#include "alarmio/code_reader.h"
#include "runtime/lifetime_record.h"

class TSwipeCard : public TCodeReader
{
    TLifetimeNote note_{"TSwipeCard"};

public:
    explicit TSwipeCard(TUtility* utility) : TCodeReader(utility, "TSwipeCard", "SwipeCard") {}
};
