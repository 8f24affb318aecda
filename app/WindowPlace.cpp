/*
 * Works out window rectangles from plain geometry, and on X11 asks the window manager how wide a
 * window's frame will be. The placing code works on the whole frame, since that is what has to fit
 * the screen, and gives back the client rectangle inside it. The frame widths it needs are a
 * parameter, so a guess can serve first and the real widths later. Stored geometry is only read
 * and tested here, not applied. Nothing is kept between calls.
 */
#include "app/WindowPlace.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#ifdef TIVREL_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

QRect FirstClientRect(const QRect& AAvailable, const QSize& AWanted, const QSize& AMinimum, const QMargins& AFrame) {
    const QSize room(AAvailable.width() - AFrame.left() - AFrame.right(),
                     AAvailable.height() - AFrame.top() - AFrame.bottom());
    // The minimum is applied last and so wins over the room, which may even be negative on a tiny
    // area.
    const QSize client = AWanted.boundedTo(room).expandedTo(AMinimum);
    const QSize frame = client.grownBy(AFrame);
    // Centred; where the frame is larger than the area, its top left stays
    // on it, so the title bar can still be reached.
    const int left = AAvailable.left() + std::max(0, (AAvailable.width() - frame.width()) / 2);
    const int top = AAvailable.top() + std::max(0, (AAvailable.height() - frame.height()) / 2);
    // With a free area of 1000x600 at (0,0), 677x467 wanted and a frame of 4, 36, 4, 4 (left, top,
    // right, bottom), the frame is 685x507 at (157,46) and the client starts at (161,82).
    return QRect(QPoint(left + AFrame.left(), top + AFrame.top()), client);
}

QMargins GuessedFrame(int AFontHeight) {
    return QMargins(4, 2 * AFontHeight + 4, 4, 4);
}

#ifdef TIVREL_HAVE_XCB
namespace {

// XCB hands over replies as malloc'd memory that the caller must free; a null reply is not passed
// to free.
template <class T> using TXcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* AConnection, const char* AName) {
    const TXcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(AConnection, xcb_intern_atom(AConnection, 0, uint16_t(qstrlen(AName)), AName), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

QMargins FrameFromWindowManager(QWindow* AWindow, int AWaitMs) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The handle is tested before winId() below, which would otherwise create the native window as
    // a side effect.
    if (!x11 || !x11->connection() || !AWindow || !AWindow->handle())
        return QMargins();
    xcb_connection_t* c = x11->connection();
    const auto window = xcb_window_t(AWindow->winId());
    // The tree is queried only for the root window, which holds the manager's properties and
    // receives the request.
    const TXcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
    if (!tree)
        return QMargins();
    const xcb_window_t root = tree->root;
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    const xcb_atom_t supported = Atom(c, "_NET_SUPPORTED");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE || supported == XCB_ATOM_NONE)
        return QMargins();
    // Only a window manager that says it takes the request is asked.
    {
        const TXcbReply<xcb_get_property_reply_t> list(
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr), &std::free);
        // A property that is not set comes back with format 0, so this also covers a root without
        // the list.
        if (!list || list->format != 32)
            return QMargins();
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.get()));
        const int count = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_atom_t));
        if (std::find(atoms, atoms + count, request) == atoms + count)
            return QMargins();
    }
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = window;
    ask.type = request;
    // Window managers select these substructure events on the root, so the message reaches them
    // there.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ask));
    xcb_flush(c);
    // The manager answers by setting the window's frame extents (left,
    // right, top, bottom in the screen's pixels).
    QElapsedTimer waited;
    waited.start();
    while (true) {
        const TXcbReply<xcb_get_property_reply_t> answer(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr), &std::free);
        // Four 32-bit values are 16 bytes; anything else counts as no answer yet.
        if (answer && answer->format == 32 && xcb_get_property_value_length(answer.get()) == 4 * 4) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(answer.get()));
            const qreal ratio = AWindow->devicePixelRatio();
            // Rounded up so that the room left is never too small: 37 pixels at a ratio of 1.5
            // become 25.
            const auto logical = [ratio](uint32_t APixels) { return int(std::ceil(APixels / ratio)); };
            // QMargins takes left, top, right, bottom, hence the swapped indexes 2 and 1.
            return QMargins(logical(v[0]), logical(v[2]), logical(v[1]), logical(v[3]));
        }
        // Tested after the read, so the property is read at least once even when AWaitMs is 0. The
        // calling thread is blocked meanwhile.
        if (waited.elapsed() >= AWaitMs)
            return QMargins();
        QThread::msleep(5);
    }
}
#else
QMargins FrameFromWindowManager(QWindow*, int) {
    return QMargins();
}
#endif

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
    // Left and top come last so that they win for an oversized frame. In an area of 1000x600 at
    // (0,0), a 685x507 frame at (896,264) is moved to (315,93) by the two steps above and stays
    // there.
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
    // A short or empty record fails the stream status, so the rectangle is used only after this
    // test.
    if (in.status() != QDataStream::Ok || magic != 0x1D9D0CB || major < 1)
        return QRect();
    return frame;
}

bool StoredPlaceFits(const QByteArray& AStored, const QList<QRect>& AAvailable) {
    const QRect frame = StoredFrameRect(AStored);
    if (!frame.isValid())
        return false;
    // One area must hold the whole frame: a window spread over two screens does not fit, and an
    // empty list gives false.
    return std::any_of(AAvailable.begin(), AAvailable.end(), [&frame](const QRect& AArea) { return AArea.contains(frame); });
}
