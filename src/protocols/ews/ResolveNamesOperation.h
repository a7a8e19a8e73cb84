#pragma once
// ResolveNames against the directory: the mailboxes whose names or addresses
// match an entry ("SMTP:" matches every mailbox the server will list).
#include "EwsService.h"

class EmailAddress
{
public:
    QString Address;
    bool Prefered = false; // the mailbox's primary SMTP address
};

class EWSContact
{
public:
    QString DisplayName;
    QList<EmailAddress> EmailAddresses;
};

class CResolveNamesOperation
{
public:
    // No match is an empty list, not a failure.
    static bool Execute(CEwsService& service, const QString& strEntry, QList<EWSContact>& listContacts,
                        CEwsError& error);
    // As above; bComplete is false when the server cut its answer short
    // (IncludesLastItemInRange="false": Exchange answers at most 100 names).
    static bool Execute(CEwsService& service, const QString& strEntry, QList<EWSContact>& listContacts,
                        bool& bComplete, CEwsError& error);
};
