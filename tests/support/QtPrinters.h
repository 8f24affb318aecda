#pragma once
// How GoogleTest prints Qt's text types in failure messages: as the text
// itself, in UTF-8, so that Chinese messages read as written (without this a
// QString prints as a list of QChar objects' bytes). Control characters are
// escaped so that a value stays on one line. Included into every test source
// by the build (tests/CMakeLists.txt), so every test program prints the same.
#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

#include <ostream>

// Both live in the global namespace, where GoogleTest finds them by ADL.
void PrintTo(const QString& AText, std::ostream* AOut);
void PrintTo(const QByteArray& ABytes, std::ostream* AOut);
// Places and sizes as x,y w×h.
void PrintTo(const QRect& ARect, std::ostream* AOut);
void PrintTo(const QSize& ASize, std::ostream* AOut);
