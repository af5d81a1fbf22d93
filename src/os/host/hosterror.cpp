#include "hosterror.h"

#include <cerrno>

bool isDiskGone(int systemError)
{
    switch (systemError) {
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    // A FUSE mount whose server has died answers ENOTCONN to everything.
    case ENOTCONN:
    case ESHUTDOWN:
    // Network shares whose server is down or out of reach.
    case EHOSTDOWN:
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
