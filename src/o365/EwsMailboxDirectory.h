#pragma once
// The organisation's mailboxes as the EWS directory gives them, complete.
//
// ResolveNames with "SMTP:" followed by a prefix lists the mailboxes whose
// SMTP addresses begin with that prefix, but Exchange answers at most 100
// names a request and marks a cut answer. Every cut answer is followed by
// one request per usual address character and per other character that
// follows its prefix in the answer, again until each answer is whole; a
// mailbox met more than once is kept once. An address whose next character
// is of neither kind (beyond ASCII, and not among the answer's 100) cannot be
// asked for, and no answer says whether one exists: a listing that met a cut
// answer therefore says that it may be incomplete. The listing sends at most
// the directory listing's number of requests and ends when Stop is pressed.
#include "EwsService.h"
#include "ResolveNamesOperation.h"

// False, with the reason, when an answer was cut, a request failed, the
// requests ran out or Stop was pressed: the list then holds what the
// requests gave, and may be incomplete.
bool ListAllEwsMailboxes(CEwsService& service, QList<EWSContact>& listContacts, QString& strError);
