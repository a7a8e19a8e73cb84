/*
 * Builds the notice shown beside a directory listing that stopped early.
 */
#include "DirectoryListingLimits.h"

QString IncompleteListText(const QString& strReason)
{
    return QStringLiteral("The mailbox list of the server is incomplete: ") + strReason;
}
