// The width of a text in a font, as QFontMetrics::horizontalAdvance gives it, kept for the last
// few texts measured. The status line measures each message before it sets it, and the paint that
// follows needs the same width again; shaping a text costs about as much as drawing it. GUI
// thread only.
#pragma once

#include <QFont>
#include <QString>

int TextAdvance(const QFont& font, const QString& text);
