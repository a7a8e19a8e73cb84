#pragma once
// Folder and item addresses ("Uri") as the program passes them around: the
// decimal length n of the EWS id, ":", the id, then the change key. Only the
// first n characters after the colon are the id.
#include <QList>
#include <QString>

namespace EwsAddress {
QString MakeUri(const QString& strId, const QString& strChangeKey = QString());
// The EWS id of an address: when a ':' stands at a position p > 0, n is the
// decimal number at the start of the text (0 when it does not start with a
// digit) and the id is the first n characters after the colon (all of them
// when fewer are left); otherwise the whole text.
// "12:abcdefghijklmnop" -> "abcdefghijkl", "x:abc" -> "", "abc" -> "abc".
QString IdFromUri(const QString& strUri);
// A name of the schema's distinguished folders ("inbox", "msgfolderroot",
// "archivemsgfolderroot", "publicfoldersroot", ...).
bool IsDistinguishedFolderName(const QString& strName);
} // namespace EwsAddress
