#pragma once
// Addresses of a mailbox's well-known folders; any of them may be empty when
// the mailbox lacks that folder. RootUri is the top of the folder tree that
// the user sees (msgfolderroot); MailboxUri is the mailbox's own root.
#include <QHash>
#include <QList>
#include <QString>

class ExchangeMailboxInfo
{
public:
    QString RootUri;
    QString MailboxUri;
    QString InboxUri;
    QString CalendarUri;
    QString ContactsUri;
    QString DeletedItemsUri;
    QString DraftsUri;
    QString JournalUri;
    QString JunkeMailsUri;
    QString NotesUri;
    QString OutboxUri;
    QString SentItemsUri;
    QString SubmissionUri; // no distinguished folder names it; stays empty
    QString TasksUri;
    // The display name of each address above, as the server gave it with
    // the address.
    QHash<QString, QString> DisplayNames;
};
