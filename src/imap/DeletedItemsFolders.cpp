/*
 * Decides, per mailbox, which rows of a folder listing to leave out, in three passes. The first
 * finds the mailboxes with any \Trash-marked row. The second collects the deleted-folder paths, by
 * mark where a mailbox has marks and by last segment name otherwise. The third flags each row at
 * or below one of those paths.
 */
#include "DeletedItemsFolders.h"

#include <QSet>

namespace
{
bool HasDeletedItemsName(const QString& strPath)
{
    const QString strLast = strPath.section('\\', -1, -1, QString::SectionSkipEmpty);
    for (const char* chName : {"Trash", "Deleted Items", "Deleted Messages"})
    {
        if (strLast.compare(QLatin1String(chName), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool IsAtOrBelow(const QString& strPath, const QString& strFolder)
{
    // The added backslash keeps Trash from matching a sibling such as Trash2.
    return strPath == strFolder || strPath.startsWith(strFolder + '\\');
}
} // namespace

QList<bool> FindDeletedItemsFolders(const QList<QString>& listMailbox, const QList<QString>& listPath,
                                    const QList<bool>& listTrash)
{
    const qsizetype nRows = qMin(listMailbox.size(), listPath.size());
    QSet<QString> setMarking; // mailboxes whose server marks a folder \Trash
    for (qsizetype i = 0; i < nRows; ++i)
    {
        // value() gives false past the end of listTrash, so rows without a flag count as unmarked.
        if (listTrash.value(i))
            setMarking.insert(listMailbox.at(i));
    }
    // Per mailbox, the folders left out with everything below them.
    QHash<QString, QStringList> hashDeleted;
    for (qsizetype i = 0; i < nRows; ++i)
    {
        const bool bDeleted = setMarking.contains(listMailbox.at(i)) ? listTrash.value(i)
                                                                     : HasDeletedItemsName(listPath.at(i));
        if (bDeleted)
            hashDeleted[listMailbox.at(i)].append(listPath.at(i));
    }
    QList<bool> listExcluded;
    listExcluded.resize(nRows); // all false
    for (qsizetype i = 0; i < nRows; ++i)
    {
        for (const QString& strFolder : hashDeleted.value(listMailbox.at(i)))
        {
            if (IsAtOrBelow(listPath.at(i), strFolder))
            {
                listExcluded[i] = true;
                break;
            }
        }
    }
    return listExcluded;
}
