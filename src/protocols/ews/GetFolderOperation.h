#pragma once
// GetFolder for one or more folders in one request, each by address or by
// distinguished name (optionally in another mailbox). Each folder gets its
// own result: batches answer per item.
#include "EwsService.h"
#include "ExchangeFolderInfo.h"

struct CEwsFolderRef
{
    QString strFolder;  // address or distinguished name
    QString strMailbox; // for a distinguished name: the mailbox, "" = the acting one
};

struct CEwsFolderResult
{
    bool bOk = false;
    CEwsError error;
    bool bFound = false; // a folder element came back
    ExchangeFolderInfo info;
};

class CGetFolderOperation
{
public:
    // False only when the request as a whole failed; then error says why.
    static bool Execute(CEwsService& service, const QList<CEwsFolderRef>& listFolders,
                        QList<CEwsFolderResult>& listResults, CEwsError& error);
};
