#pragma once
// UpdateItem setting message:IsRead on one message.
#include "EwsService.h"

class CUpdateItemOperation
{
public:
    static bool SetIsRead(CEwsService& service, const QString& strItemUri, bool bRead, CEwsError& error);
};
