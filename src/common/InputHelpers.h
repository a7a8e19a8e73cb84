#pragma once
// Checks and splits applied to what users type and import.
#include "MfcTypes.h"

class QAbstractItemModel;

int ValidateEMail(CString Address);
// 1 mapping file in UTF-16LE, 0 mapping file in 8-bit text, -1 not a mapping
// file, 2 cannot be opened.
int GetIfUnicode(const CString& strPathSelected);
// True: read the file as UTF-16LE; false: as 8-bit text.
bool GetIfUnicode1(const CString& strPathSelected);
// Looks a grid row up by the text of column 2 and copies columns 0, 1, 3, 4,
// 5, 6, 7 (long form) or 0, 1, 3 (short form). Outputs untouched when no row
// matches.
void GetLoginPassword(const QAbstractItemModel* pDestinationGrid, const CString& strDestinationMailBox,
                      CString& strLoginAccount, CString& strLoginPassword, CString& strServerName,
                      CString& strPort, CString& strSSL, CString& strProxyAddreess, CString& strProxyPort);
void GetLoginPassword(const QAbstractItemModel* pDestinationGrid, const CString& strDestinationMailBox,
                      CString& strLoginAccount, CString& strLoginPassword, CString& strServerName);
