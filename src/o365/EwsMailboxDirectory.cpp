#include "EwsMailboxDirectory.h"

#include "DirectoryListingLimits.h"
#include "DirectoryRequestBudget.h"
#include "Globals.h"

#include <QQueue>
#include <QSet>

namespace {
// What can follow a prefix within the part before the at sign (the at sign
// included), and within the domain. Directory look-ups ignore letter case.
const QString kLocalPartCharacters =
    QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789.!#$%&'*+-/=?^_`{|}~@");
const QString kDomainCharacters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789.-");

// No address is longer; a prefix that long still cut means the server never
// answers completely.
constexpr qsizetype kMaxPrefixLength = 320;

QString ContactKey(const EWSContact& contact)
{
    QString strKey = contact.DisplayName;
    for (const EmailAddress& address : contact.EmailAddresses)
        strKey += QLatin1Char('\n') + address.Address.toLower();
    return strKey;
}

// The prefixes one longer than strPrefix: the usual address characters, and
// any other character that follows strPrefix in an address of the answer.
QStringList NarrowerPrefixes(const QString& strPrefix, const QList<EWSContact>& listAnswer)
{
    QString strNext = strPrefix.contains(QLatin1Char('@')) ? kDomainCharacters : kLocalPartCharacters;
    for (const EWSContact& contact : listAnswer) {
        for (const EmailAddress& address : contact.EmailAddresses) {
            const QString strAddress = address.Address.toLower();
            if (strAddress.size() > strPrefix.size() && strAddress.startsWith(strPrefix)
                && !strNext.contains(strAddress[strPrefix.size()]))
                strNext += strAddress[strPrefix.size()];
        }
    }
    QStringList list;
    for (QChar ch : strNext)
        list << strPrefix + ch;
    return list;
}
} // namespace

bool ListAllEwsMailboxes(CEwsService& service, QList<EWSContact>& listContacts, QString& strError)
{
    CDirectoryRequestBudget budget;
    QSet<QString> setKeys;
    QQueue<QString> queuePrefixes;
    queuePrefixes.enqueue(QString());
    bool bNarrowed = false;
    while (!queuePrefixes.isEmpty()) {
        // What was found so far is kept; the text says that more may exist.
        if (gbStop) {
            if (strError.isEmpty())
                strError = IncompleteListText(QStringLiteral("the listing was stopped."));
            break;
        }
        QString strLimit;
        if (!budget.Take(strLimit)) {
            if (strError.isEmpty())
                strError = IncompleteListText(strLimit);
            break;
        }
        const QString strPrefix = queuePrefixes.dequeue();
        QList<EWSContact> listAnswer;
        bool bComplete = true;
        CEwsError error;
        if (!CResolveNamesOperation::Execute(service, QStringLiteral("SMTP:") + strPrefix, listAnswer, bComplete,
                                             error)) {
            // The other prefixes still add what they can.
            if (strPrefix.isEmpty())
                strError = error.strMessage;
            else if (strError.isEmpty())
                strError = IncompleteListText(error.strMessage);
            continue;
        }
        for (const EWSContact& contact : listAnswer) {
            const QString strKey = ContactKey(contact);
            if (!setKeys.contains(strKey)) {
                setKeys.insert(strKey);
                listContacts.append(contact);
            }
        }
        if (bComplete)
            continue;
        if (strPrefix.size() < kMaxPrefixLength) {
            bNarrowed = true;
            for (const QString& strNarrower : NarrowerPrefixes(strPrefix, listAnswer))
                queuePrefixes.enqueue(strNarrower);
        } else if (strError.isEmpty()) {
            strError = IncompleteListText(QStringLiteral("its answers stay cut short."));
        }
    }
    // Behind a cut answer, an address whose next character is neither a
    // usual one nor shown by the answer was never asked for, and nothing
    // the server answered tells whether one exists.
    if (bNarrowed && strError.isEmpty())
        strError = IncompleteListText(QStringLiteral(
            "the server answers at most 100 names a look-up; the rest were asked for by the characters addresses "
            "usually hold and those its answers showed, so an address with any other character may be missing."));
    return strError.isEmpty();
}
