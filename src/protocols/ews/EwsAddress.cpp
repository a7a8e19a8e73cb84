/*
 * Builds and takes apart the length-prefixed addresses of items and folders, and recognises the
 * names of distinguished folders, which are sent by name rather than by id.
 */
#include "EwsAddress.h"

#include <QSet>

QString EwsAddress::MakeUri(const QString& strId, const QString& strChangeKey)
{
    // The length prefix lets IdFromUri split id and change key without a separator: id "abc" with
    // key "K" gives "3:abcK".
    return QString::number(strId.size()) + QLatin1Char(':') + strId + strChangeKey;
}

QString EwsAddress::IdFromUri(const QString& strUri)
{
    const int nColon = strUri.indexOf(QLatin1Char(':'));
    if (nColon <= 0)
        return strUri;
    qint64 nLength = 0;
    // Only ASCII digits count, so any other character ends the number. The loop stops once n
    // exceeds the text length, which keeps nLength small on long digit runs; qMin then limits the
    // slice to the text.
    for (int i = 0; i < nColon && strUri[i].isDigit() && strUri[i].unicode() < 128; ++i) {
        nLength = nLength * 10 + (strUri[i].unicode() - '0');
        if (nLength > strUri.size())
            break;
    }
    return strUri.mid(nColon + 1, int(qMin<qint64>(nLength, strUri.size())));
}

bool EwsAddress::IsDistinguishedFolderName(const QString& strName)
{
    static const QSet<QString> setNames = {
        QStringLiteral("calendar"), QStringLiteral("contacts"), QStringLiteral("deleteditems"),
        QStringLiteral("drafts"), QStringLiteral("inbox"), QStringLiteral("journal"), QStringLiteral("notes"),
        QStringLiteral("outbox"), QStringLiteral("sentitems"), QStringLiteral("tasks"),
        QStringLiteral("msgfolderroot"), QStringLiteral("publicfoldersroot"), QStringLiteral("root"),
        QStringLiteral("junkemail"), QStringLiteral("searchfolders"), QStringLiteral("voicemail"),
        QStringLiteral("archiveroot"), QStringLiteral("archivemsgfolderroot"), QStringLiteral("archivedeleteditems"),
        QStringLiteral("archiveinbox"), QStringLiteral("recoverableitemsroot"), QStringLiteral("syncissues"),
        QStringLiteral("conflicts")};
    return setNames.contains(strName);
}
