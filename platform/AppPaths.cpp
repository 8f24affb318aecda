#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>

namespace {
QMutex GPathLock;
QString GOverride;
} // namespace

QString ExeFilePath()
{
    {
        QMutexLocker lock(&GPathLock);
        if (!GOverride.isEmpty())
            return GOverride;
    }
    return QCoreApplication::applicationFilePath();
}

QString ExeDir()
{
    return QFileInfo(ExeFilePath()).absolutePath();
}

void SetExeFilePathForTests(const QString& APath)
{
    QMutexLocker lock(&GPathLock);
    GOverride = APath;
}
