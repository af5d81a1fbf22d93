#pragma once

#include <QHash>
#include <QMultiMap>
#include <QString>

// Folder paths found spelled as stored: for a path as the program gave it, the host path it
// stands for and its stored spelling, so that the walk and the lists, which give such paths
// again and again, look each up once.
//
// A spelling is a fact of the disk, kept by the listing cache under the same rule as the
// listings: it holds while the listing of the folder it lies in is kept, and goes when that
// listing goes (changed, forgotten or pushed out), together with every spelling below that
// folder, since a folder above renamed in another letter case changes them all.
class Spellings
{
public:
    struct Spelling
    {
        QString host;
        QString windows;
    };

    // The spelling kept for a path as given, or null.
    const Spelling *find(const QString &given) const;
    void remember(const QString &given, const Spelling &spelling);
    // Forgets the spellings of the folders in a host folder and below it.
    void dropBelow(const QString &hostFolder);
    // The same, and the folder's own spelling.
    void dropWithBelow(const QString &hostFolder);
    // Forgets the folder's own spelling only.
    void dropFolder(const QString &hostFolder);
    void clear();

private:
    void drop(const QString &hostFolder, bool itself, bool below);

    QHash<QString, Spelling> m_byGiven;
    // The paths as given, by their host paths, in order, so that a folder's are found together.
    QMultiMap<QString, QString> m_byHost;
};
