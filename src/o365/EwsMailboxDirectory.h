#pragma once
// The organisation's mailboxes as the EWS directory gives them, complete.
//
// ResolveNames with "SMTP:" followed by a prefix lists the mailboxes whose
// SMTP addresses begin with that prefix, but Exchange answers at most 100
// names a request and marks a cut answer. Every cut answer is completed by
// one request per character that can follow its prefix, again until each
// answer is whole; a mailbox met more than once is kept once. The listing
// sends at most the directory listing's number of requests and ends when
// Stop is pressed.
#include "EwsService.h"
#include "ResolveNamesOperation.h"

// False, with the reason, when a request failed, the requests ran out or
// Stop was pressed: the list then holds what the other requests gave, and
// is incomplete.
bool ListAllEwsMailboxes(CEwsService& service, QList<EWSContact>& listContacts, QString& strError);
