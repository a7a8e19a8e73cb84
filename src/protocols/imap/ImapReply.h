#pragma once
// The answer to a command that a CImapClient sent without waiting for it
// (the client's Send... calls). The client fills it in when it reads the
// answer, matched by the command's tag, or when the connection fails first.
#include "ImapFolderInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class CImapClient;
struct CImapResponse;

class CImapReply
{
public:
    // Whether the reply is in: answered, or failed without an answer.
    bool IsDone() const { return m_bDone; }
    // Whether the server answered the command (OK, NO or BAD), or answered
    // it before (a SELECT of the folder selected already). False while it
    // is awaited, and for good when it could not be sent or the connection
    // failed first.
    bool IsAnswered() const { return m_bAnswered; }
    // Once done: what the call of the same name returns, the reason in
    // strError.
    bool Result(QString& strError) const
    {
        strError = m_strError;
        return m_bSucceeded;
    }
    // The answer's data: the folder of SendFindFolder, the numbers of
    // SendSearch.
    const CImapFolderInfo& Folder() const { return m_folder; }
    const QList<quint32>& Ids() const { return m_listIds; }

private:
    friend class CImapClient;

    QByteArray m_baTag;
    QString m_strName; // the command's first word(s), for error texts
    // Untagged answers while the command is awaited.
    std::function<void(const CImapResponse&)> m_handler;
    // After the server's OK: the command's own checks and their effect on
    // the client; false with the reason when the command failed after all.
    std::function<bool(QString& strError)> m_fnOk;
    // Called once the reply is done, answered or not.
    std::function<void(const CImapReply&)> m_fnDone;
    // Any answer counts as success (NOOP: the server is there).
    bool m_bAnyAnswer = false;
    bool m_bSelects = false; // a SELECT: later commands work on its folder
    // Writes the command again, for this reply (a command taken again one
    // by one).
    std::function<void(const std::shared_ptr<CImapReply>&)> m_fnWriteAgain;
    quint64 m_nOrder = 0; // the command's place among those written
    // The SELECT that the command works under: the count of SELECTs written
    // before it, its own included.
    quint64 m_nSelection = 0;
    bool m_bWrittenTogether = false; // written while commands before it were awaited
    bool m_bTakeAgain = false; // its answer is dropped: it is written again
    QString m_strRefusal; // why it was refused, while it waits to be written again

    bool m_bDone = false;
    bool m_bAnswered = false;
    bool m_bSucceeded = false;
    QString m_strError;
    CImapFolderInfo m_folder;
    QList<quint32> m_listIds;
};
