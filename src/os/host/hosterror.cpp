#include "hosterror.h"

#include <cerrno>

bool isDiskGone(int systemError)
{
    switch (systemError) {
    case ENODEV:
    case ENXIO:
// Linux's own numbers; the Windows host reports its errors in the common ones.
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
    // A FUSE mount whose server has died answers ENOTCONN to everything.
    case ENOTCONN:
#ifdef ESHUTDOWN
    case ESHUTDOWN:
#endif
    // Network shares whose server is down or out of reach.
#ifdef EHOSTDOWN
    case EHOSTDOWN:
#endif
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ETIMEDOUT:
    case ECONNRESET:
        return true;
    default:
        return false;
    }
}
