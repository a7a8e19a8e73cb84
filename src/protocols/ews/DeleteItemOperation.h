#pragma once
// DeleteItem of one item, hard-deleted: it does not go to Deleted Items and
// cannot be recovered from the mailbox.
#include "EwsService.h"

class CDeleteItemOperation
{
public:
    static bool HardDelete(CEwsService& service, const QString& strItemUri, CEwsError& error);
};
