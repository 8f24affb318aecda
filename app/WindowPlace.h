#pragma once
// Where the window opens: its first size, brought onto the screen's free
// area and centred there, and whether a stored place still lies on a screen.
// Sizes are in Qt's logical pixels, which Qt scales for the screen.
#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

// The window's first client size.
inline constexpr QSize KFirstClientSize{677, 467};

// The client rectangle of a window that wants AWanted but needs at least
// AMinimum, with frame AFrame, on a screen whose free area is AAvailable:
// no larger than what leaves the frame inside the area, no smaller than
// AMinimum, centred (a window larger than the area keeps its top left corner
// and title bar on it).
QRect FirstClientRect(const QRect& AAvailable, const QSize& AWanted, const QSize& AMinimum, const QMargins& AFrame);

// The frame to leave room for where the platform does not know a window's
// frame before it shows (X11, until the window manager has framed the
// window): a title bar of about two lines of the font (AFontHeight) and thin
// borders. Used until the real frame is known.
QMargins GuessedFrame(int AFontHeight);

class QWindow;

// The frame an X11 window manager is going to give AWindow, asked before the
// window shows (the EWMH request for frame extents), in Qt's logical pixels;
// empty on other platforms, where no window manager takes the request, and
// where none answers within AWaitMs.
QMargins FrameFromWindowManager(QWindow* AWindow, int AWaitMs);

// The client rectangle of a window at AClient whose frame is AFrame, moved
// and made smaller (down to AMinimum) as little as brings the frame inside
// AArea; AClient itself where the frame lies inside already. A window
// larger than the area keeps its top left corner and title bar on it.
QRect FrameOntoArea(const QRect& AArea, const QRect& AClient, const QMargins& AFrame, const QSize& AMinimum);

// The frame rectangle QWidget::saveGeometry stored in AStored (invalid when
// AStored is not such a record).
QRect StoredFrameRect(const QByteArray& AStored);

// AStored (QWidget::saveGeometry) puts the window wholly inside one of
// AAvailable (the screens' free areas).
bool StoredPlaceFits(const QByteArray& AStored, const QList<QRect>& AAvailable);
