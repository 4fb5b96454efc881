// TSwipeCard: The swipe-card module: readers that type a card's code as key strokes (section
// "SwipeCard"). A card carries the SHA-1 digest of its passphrase, so the keys spell 40
// hexadecimal digits.
#pragma once

#include "alarmio/code_reader.h"
#include "runtime/lifetime_record.h"

class TSwipeCard : public TCodeReader
{
    TLifetimeNote note_{"TSwipeCard"};

public:
    static constexpr TCodeReaderTraits Kind{"TSwipeCard", "SwipeCard", "Swipe Card Authenticated: [Code = ", 40,
                                            true, false};

    explicit TSwipeCard(TUtility* utility) : TCodeReader(utility, Kind) {}
};
