#pragma once
// The requests one directory listing of the account dialog has sent (Graph
// pages and mailbox checks, EWS name look-ups), against the most it may
// send: the "DirectoryMaxRequests" setting, 20000 when unset or not a
// positive number.
#include <QString>

class CDirectoryRequestBudget
{
public:
    CDirectoryRequestBudget();
    // Counts one more request; false, with the reason a listing names for
    // its end ("the listing ended after N requests."), once it has sent as
    // many as it may.
    bool Take(QString& strReason);

private:
    int m_nMaxRequests;
    int m_nRequests = 0;
};
