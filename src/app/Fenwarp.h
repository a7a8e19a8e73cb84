#pragma once
// The application object: start-up, the mailbox mapping and the run options.
#include "Globals.h"

class CFenwarpApp
{
public:
    // Start routine: returns false when the program must end at once.
    bool InitInstance();
    void UpdateSoftwareName();
    CString GetSoftwareName() const;

    void ResetMapping();
    void AddToMapList(CString str1, CString str2, CString str3, CString str4);
    static int GetType(const CString& str);
    int GetSourceType(const CString& str) const;
    // Kind of the destination of the pair (source, destination) recorded by
    // the review; a source may share its destination with other sources
    // under another kind. 0 when no pair matches.
    int GetDestType(const CString& strSource, const CString& strDestination) const;

    bool m_bSaveToDefaultFolder = false;
    bool m_bShowGroupOption = false;
    bool m_bRemoveDuplicate = false;
    CString m_strExtraFolder;
    CList<CString> m_ListSourceMailbox;
    CList<int> m_ListSourceType;
    CList<CString> m_ListDestMailbox;
    CList<int> m_ListDestType;

    CString m_pszAppName; // application name, caption of message boxes
};
