#pragma once
// What bounds a directory listing of the account dialog (Graph pages, EWS
// name look-ups), and what a listing that ended before it was whole says
// beside the part it found.
#include <QList>
#include <QString>

// The most requests one listing sends: the "DirectoryMaxRequests" setting,
// 20000 when unset or not a positive number.
int GetDirectoryMaxRequests();

// "The mailbox list of the server is incomplete: " + strReason.
QString IncompleteListText(const QString& strReason);
// strReason when the listing ran out of requests.
QString RequestLimitReason(int nMaxRequests);
