// Where the program's other windows open: dialogs and messages centred over
// the main window, above it; the mixer, the lyrics and the queue beside it
// where the screen has room, else within the screen over its edge.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The top-left corner for a window of frame size frame beside the main
// window's frame main on a screen whose free area is screen: right of it,
// else left of it, else over the main window's right edge; always within
// the screen (as far as the window fits).
QPoint BesidePosition(const QRect& main, const QSize& frame, const QRect& screen);
// The top-left corner for a window of frame size frame centred over main,
// within screen.
QPoint CentredPosition(const QRect& main, const QSize& frame, const QRect& screen);

// Moves window beside main (see BesidePosition).
void PlaceBeside(QWidget* window, const QWidget* main);
// Moves window to the centre of main.
void CentreOn(QWidget* window, const QWidget* main);
// Shows dialog centred over main, above it and active. While main is not on
// the screen yet (the program is starting), the dialog waits until it is
// shown and placed: shown before its main window, a dialog would open
// behind it, or where the main window was before the window manager moved it.
void ShowAbove(QWidget* dialog, QWidget* main);
