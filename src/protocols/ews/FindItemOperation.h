#pragma once
// FindItem, shallow and by id only: the items of one folder whose named
// string property (public-strings set) has a given value.
#include "CreateItemOperation.h"

class CFindItemOperation
{
public:
    // strFolder: address or distinguished name. listItemUris: the addresses found.
    static bool FindByProperty(CEwsService& service, const QString& strFolder, const CEwsExtendedProperty& property,
                               QStringList& listItemUris, CEwsError& error);
};
