#include "app/WindowPlace.h"

#include <QDataStream>

#include <algorithm>

QRect FirstClientRect(const QRect& AAvailable, const QSize& AWanted, const QSize& AMinimum, const QMargins& AFrame) {
    const QSize room(AAvailable.width() - AFrame.left() - AFrame.right(),
                     AAvailable.height() - AFrame.top() - AFrame.bottom());
    const QSize client = AWanted.boundedTo(room).expandedTo(AMinimum);
    const QSize frame = client.grownBy(AFrame);
    // Centred; where the frame is larger than the area, its top left stays
    // on it, so the title bar can still be reached.
    const int left = AAvailable.left() + std::max(0, (AAvailable.width() - frame.width()) / 2);
    const int top = AAvailable.top() + std::max(0, (AAvailable.height() - frame.height()) / 2);
    return QRect(QPoint(left + AFrame.left(), top + AFrame.top()), client);
}

QMargins GuessedFrame(int AFontHeight) {
    return QMargins(4, 2 * AFontHeight + 4, 4, 4);
}

QRect FrameOntoArea(const QRect& AArea, const QRect& AClient, const QMargins& AFrame, const QSize& AMinimum) {
    if (AArea.contains(AClient.marginsAdded(AFrame)))
        return AClient;
    const QSize room(AArea.width() - AFrame.left() - AFrame.right(), AArea.height() - AFrame.top() - AFrame.bottom());
    QRect frame(AClient.topLeft() - QPoint(AFrame.left(), AFrame.top()),
                AClient.size().boundedTo(room).expandedTo(AMinimum).grownBy(AFrame));
    // Back from the right and the bottom, then onto the left and the top:
    // where it is larger than the area, its top left corner stays on it.
    frame.moveRight(std::min(frame.right(), AArea.right()));
    frame.moveBottom(std::min(frame.bottom(), AArea.bottom()));
    frame.moveLeft(std::max(frame.left(), AArea.left()));
    frame.moveTop(std::max(frame.top(), AArea.top()));
    return frame.marginsRemoved(AFrame);
}

QRect StoredFrameRect(const QByteArray& AStored) {
    // QWidget::saveGeometry's record: a magic number, a version, then the
    // frame rectangle (the rest is Qt's own concern).
    QDataStream in(AStored);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    in >> magic >> major >> minor >> frame;
    if (in.status() != QDataStream::Ok || magic != 0x1D9D0CB || major < 1)
        return QRect();
    return frame;
}

bool StoredPlaceFits(const QByteArray& AStored, const QList<QRect>& AAvailable) {
    const QRect frame = StoredFrameRect(AStored);
    if (!frame.isValid())
        return false;
    return std::any_of(AAvailable.begin(), AAvailable.end(), [&frame](const QRect& AArea) { return AArea.contains(frame); });
}
