#pragma once
// Addresses of a mailbox's well-known folders; any of them may be empty when
// the mailbox lacks that folder. RootUri is the top of the folder tree that
// the user sees (msgfolderroot); MailboxUri is the mailbox's own root.
#include "MfcTypes.h"

class ExchangeMailboxInfo
{
public:
    CString RootUri;
    CString MailboxUri;
    CString InboxUri;
    CString CalendarUri;
    CString ContactsUri;
    CString DeletedItemsUri;
    CString DraftsUri;
    CString JournalUri;
    CString JunkeMailsUri;
    CString NotesUri;
    CString OutboxUri;
    CString SentItemsUri;
    CString SubmissionUri; // no distinguished folder names it; stays empty
    CString TasksUri;
};
