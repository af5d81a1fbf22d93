#pragma once

#include "host.h"

// The drives of a Wine prefix: the folders that its dosdevices entries ("c:", "d:", ...) lead
// to; a link to a folder that is not there (a disc not inserted, a share not mounted) is a
// drive that is not ready. A prefix without any gives one drive Z: for the whole host.
QList<DriveRoot> wineDriveRoots(const QString &prefix);
// $WINEPREFIX, else ~/.wine.
QString defaultWinePrefix();
// The program's current folder, links resolved.
QString currentHostFolder();
