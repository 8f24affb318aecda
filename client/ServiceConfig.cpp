#include "client/ServiceConfig.h"

#if !defined(TIVREL_SHORT_LINK_BASE)
#error "the service's API bases must be defined by the build"
#endif

QString DefaultShortLinkBase() {
    return QStringLiteral(TIVREL_SHORT_LINK_BASE);
}

