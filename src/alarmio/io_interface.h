// TIOInterface: the serial I/O board: polls its four inputs and switches its eight outputs.
#pragma once

#include "runtime/lifetime_record.h"

class TUtility;

class TIOInterface
{
    TLifetimeNote note_{"TIOInterface"};

public:
    explicit TIOInterface(TUtility* utility);
    // Closes the board's port when it is open.
    ~TIOInterface();
    TIOInterface(const TIOInterface&) = delete;
    TIOInterface& operator=(const TIOInterface&) = delete;

    TUtility* Utility;  // not owned
};
