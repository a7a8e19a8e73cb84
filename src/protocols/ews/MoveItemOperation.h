#pragma once
// MoveItem of one item into a folder; the moved item's new address comes back.
#include "EwsService.h"

class CMoveItemOperation
{
public:
    // strNewItemUri is "" when the server returned no new id.
    static bool Execute(CEwsService& service, const QString& strItemUri, const QString& strFolder,
                        QString& strNewItemUri, CEwsError& error);
};
