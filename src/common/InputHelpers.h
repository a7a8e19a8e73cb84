#pragma once
// Checks and splits applied to what users type and import.
#include <QString>

class QAbstractItemModel;

int ValidateEMail(QString Address);
// 1 mapping file in UTF-16LE, 0 mapping file in 8-bit text, -1 not a mapping
// file, 2 cannot be opened.
int GetIfUnicode(const QString& strPathSelected);
// True: read the file as UTF-16LE; false: as 8-bit text.
bool ReadsAsUtf16(const QString& strPathSelected);
// Looks a grid row up by the text of column 2 and copies columns 0, 1, 3, 4,
// 5, 6, 7 (long form) or 0, 1, 3 (short form). Outputs untouched when no row
// matches.
void GetLoginPassword(const QAbstractItemModel* pDestinationGrid, const QString& strDestinationMailBox,
                      QString& strLoginAccount, QString& strLoginPassword, QString& strServerName,
                      QString& strPort, QString& strSSL, QString& strProxyAddreess, QString& strProxyPort);
void GetLoginPassword(const QAbstractItemModel* pDestinationGrid, const QString& strDestinationMailBox,
                      QString& strLoginAccount, QString& strLoginPassword, QString& strServerName);
