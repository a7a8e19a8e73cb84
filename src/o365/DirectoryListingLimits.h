#pragma once
// What a directory listing of the account dialog that ended before it was
// whole says beside the part it found.
#include <QString>

// "The mailbox list of the server is incomplete: " + strReason.
QString IncompleteListText(const QString& strReason);
