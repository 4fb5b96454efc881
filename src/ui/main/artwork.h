// The main window's pictures, painted at start-up as vector shapes so that they stay sharp at any
// size and screen density: one shape per meaning, drawn in the colour the caller gives.
#pragma once

#include <QColor>
#include <QImage>

enum class TGlyph {
    Close, Maximize, Minimize, CloseAll, BringToFront, Tile, ZoomIn, ZoomOut, ZoomRestore, Pin, Lock,
    Update, Help, Power, Configure, Open, Player, Log, Sensitivity, LiveVideo, Grid, Surveillance, Record,
    Exit, Add, Modify, Delete, Browse, Test, Tutorial, Led, Camera, Network, Inputs, KeyPad, SwipeCard,
    Microphone, Scheduler, Remote, WebServer, Images, Upload, Programs, Email, Mobile, Output, Status,
    General, Windows, Back, Step, StepBack, Start, End, Stop, Movie, Info,
};

// A square picture of side pixels (times the screen's density) with the shape in colour on a
// transparent ground.
QImage PaintGlyph(TGlyph glyph, int side, const QColor& color, qreal density = 1.0);
// The hint window's help icon: an 18 x 18, 24-bit help symbol on white (the white is its
// transparent colour).
QImage PaintHelpIcon();
// A status light: lit green or dark grey, with a soft highlight.
QImage PaintLed(bool lit, int side, qreal density = 1.0);
