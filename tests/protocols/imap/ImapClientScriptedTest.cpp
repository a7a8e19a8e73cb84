// The client against a scripted server: argument encoding, odd but valid
// replies, and the faults a real server does not make on demand.
#include "ImapTestHelpers.h"
#include "ScriptedImapServer.h"
#include "TestMessages.h"

#include <QMutex>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Records the commands the server received (the script runs on the
// server's own thread).
struct CCommandLog
{
    // Guards listCommands, because the hook appends on the server's thread while the test reads
    // the list from its own thread.
    QMutex mutex;
    QList<ST_IMAP_COMMAND> listCommands;

    // Called from inside a hook, once for each command the scripted server parses, in the order
    // they arrive.
    void Add(const ST_IMAP_COMMAND& command)
    {
        QMutexLocker lock(&mutex);
        listCommands.append(command);
    }
    // Returns the list by value under the lock, so the caller can walk it after the server has
    // stopped without holding the mutex.
    QList<ST_IMAP_COMMAND> Commands()
    {
        QMutexLocker lock(&mutex);
        return listCommands;
    }
};

// Builds the mailbox ServeMailbox is given: nExists sets the message count it reports, and fnHook,
// empty by default, may answer commands before the usual handling.
ST_SCRIPTED_MAILBOX Mailbox(int nExists, std::function<bool(CScriptedConnection&, const ST_IMAP_COMMAND&)> fnHook = {})
{
    ST_SCRIPTED_MAILBOX mailbox;
    mailbox.nExists = nExists;
    mailbox.fnHook = std::move(fnHook);
    return mailbox;
}
} // namespace

TEST(ImapClientScriptedTest, LoginArgumentsArriveExactlyWhateverTheirBytes)
{
    // Each login and password must reach the server as one argument, byte
    // for byte, and never start a second command.
    const QString listPasswords[] = {
        "plain",
        "with space",
        "quote\"inside",
        "back\\slash",
        "line\r\nA0099 LOGOUT",
        "lone\rcr",
        QString::fromUtf16(u"pässwörd€"),
        "",
        "{5}",
        QString(2000, 'x'),
    };
    // Each password gets its own server and log, so the count of two commands below refers to this
    // password alone.
    for (const QString& strPassword : listPasswords)
    {
        CCommandLog log;
        // The hook only records each command and returns false, so it never answers one itself.
        CScriptedImapServer server([&](CScriptedConnection& connection, int) {
            ServeMailbox(connection, Mailbox(0, [&](CScriptedConnection&, const ST_IMAP_COMMAND& command) {
                             log.Add(command);
                             return false;
                         }));
        });
        ASSERT_TRUE(server.Start());
        QString strError;
        // The login holds a space and quotes too, so it needs the same encoding as the password.
        auto pClient = ConnectPlain(server.Port(), "user \"name\"", strPassword, strError);
        ASSERT_NE(pClient, nullptr) << strError.toStdString();
        pClient->Disconnect();
        server.Stop();
        const QList<ST_IMAP_COMMAND> listCommands = log.Commands();
        // Exactly two: had the password with CR LF gone out raw, the server would have parsed
        // "A0099 LOGOUT" as a third command of its own.
        ASSERT_EQ(listCommands.size(), 2); // LOGIN, LOGOUT
        EXPECT_EQ(listCommands.at(0).baName, "LOGIN");
        ASSERT_EQ(listCommands.at(0).listArguments.size(), 2);
        EXPECT_EQ(listCommands.at(0).listArguments.at(0), QByteArray("user \"name\""));
        // The server compares bytes, so the expected password is its UTF-8 form; the non-ASCII
        // entry must arrive in that encoding and the empty one as an empty argument.
        EXPECT_EQ(listCommands.at(0).listArguments.at(1), strPassword.toUtf8());
        EXPECT_EQ(listCommands.at(1).baName, "LOGOUT");
    }
}

TEST(ImapClientScriptedTest, FolderIdsGoOutExactlyAsListed)
{
    CCommandLog log;
    CScriptedImapServer server([&](CScriptedConnection& connection, int) {
        ServeMailbox(connection, Mailbox(1, [&](CScriptedConnection&, const ST_IMAP_COMMAND& command) {
                         log.Add(command);
                         return false;
                     }));
    });
    ASSERT_TRUE(server.Start());
    QString strError;
    auto pClient = ConnectPlain(server.Port(), "u", "p", strError);
    ASSERT_NE(pClient, nullptr) << strError.toStdString();
    // The folder id holds '&', '/' and quotes; the client must send it as given and not convert it
    // to another encoding.
    ASSERT_TRUE(pClient->SelectMailbox("Entw&APw-rfe/\"Q\"", strError)) << strError.toStdString();
    // One message, from the nExists of 1 passed to Mailbox.
    EXPECT_EQ(pClient->GetSelectedMessageCount(), 1);
    const QList<ST_IMAP_COMMAND> listCommands = log.Commands();
    // LOGIN and SELECT, nothing between them.
    ASSERT_EQ(listCommands.size(), 2);
    // The tag differs from run to run, so it is cut off and the rest of the raw line is compared:
    // the quotes inside the name go out escaped with a backslash inside one quoted string.
    EXPECT_EQ(listCommands.at(1).baRaw.mid(listCommands.at(1).baTag.size()), QByteArray(" SELECT \"Entw&APw-rfe/\\\"Q\\\"\""));
}

TEST(ImapClientScriptedTest, ListRepliesOfEveryShapeAreRead)
{
    // Quoted names with escapes, a literal name, NIL and quoted delimiters,
    // \Noselect and \NonExistent, lower-case inbox, unsolicited data in
    // between, and names below a parent whose own name holds a wildcard.
    CScriptedImapServer server([&](CScriptedConnection& connection, int) {
        // The hook answers the delimiter query, the top-level listing, the listing below "50%" and
        // STATUS; everything else falls through to the usual handling.
        ServeMailbox(connection, Mailbox(0, [&](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                         // An empty second argument is the delimiter query; its answer gives "/"
                         // and an empty, non-selectable root name.
                         if (command.baName == "LIST" && command.listArguments.value(1).isEmpty())
                             return c.Send("* LIST (\\Noselect) \"/\" \"\"\r\n" + command.baTag + " OK done\r\n");
                         // The top-level listing: six LIST lines with an unsolicited "* 3 EXISTS"
                         // among them, which must not become a folder.
                         if (command.baName == "LIST" && command.listArguments.value(1) == "%")
                             return c.Send("* LIST (\\HasNoChildren) \"/\" inbox\r\n"
                                           "* 3 EXISTS\r\n"
                                           "* LIST (\\Noselect \\HasChildren) \"/\" \"Quote\\\"d\"\r\n"
                                           "* LIST () \"/\" {10}\r\nLit &- ral\r\n"
                                           "* LIST (\\NonExistent) \"/\" Gone\r\n"
                                           "* LIST (\\HasChildren) \"/\" \"50%\"\r\n"
                                           "* LIST (\\HasNoChildren) \"/\" &AMQ-rger\r\n" +
                                           command.baTag + " OK done\r\n");
                         // In a LIST pattern '%' is a wildcard, so this server also answers
                         // "50abc/Other"; the client has to keep only names that really lie below
                         // "50%", as the single result at the end shows.
                         if (command.baName == "LIST" && command.listArguments.value(1) == "50%/%")
                             return c.Send("* LIST () \"/\" \"50%/Child\"\r\n"
                                           "* LIST () \"/\" \"50abc/Other\"\r\n" +
                                           command.baTag + " OK done\r\n");
                         // Every STATUS gets 7 messages, so a count of 0 in the table below means
                         // no STATUS count was taken for that folder.
                         if (command.baName == "STATUS")
                             return c.Send("* STATUS \"" + command.listArguments.value(0) + "\" (MESSAGES 7)\r\n" +
                                           command.baTag + " OK done\r\n");
                         return false;
                     }));
    });
    ASSERT_TRUE(server.Start());
    QString strError;
    auto pClient = ConnectPlain(server.Port(), "u", "p", strError);
    ASSERT_NE(pClient, nullptr) << strError.toStdString();
    QList<CImapFolderInfo> listFolders;
    ASSERT_TRUE(pClient->ListFolders(QString(), true, listFolders, strError)) << strError.toStdString();
    // Six LIST lines give six folders; neither the root from the delimiter query nor the EXISTS
    // line adds one.
    ASSERT_EQ(listFolders.size(), 6);
    // Expected order, names and counts. The lower-case inbox comes back as INBOX, the escaped
    // quote is unescaped, the literal "Lit &- ral" ({10}: 3 + 1 + 2 + 1 + 3 bytes) becomes "Lit &
    // ral", and \Noselect and \NonExistent both make a folder non-selectable.
    const struct
    {
        const char16_t* pszName;
        bool bSelectable;
        int nCount;
    } kExpected[] = {
        {u"INBOX", true, 7}, {u"Quote\"d", false, 0}, {u"Lit & ral", true, 7},
        {u"Gone", false, 0}, {u"50%", true, 7},      {u"Ärger", true, 7},
    };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(listFolders.at(i).m_strName, QString::fromUtf16(kExpected[i].pszName)) << i;
        EXPECT_EQ(listFolders.at(i).m_bSelectable, kExpected[i].bSelectable) << i;
        EXPECT_EQ(listFolders.at(i).m_nTotalMessageCount, kExpected[i].nCount) << i;
    }
    // The parent's name itself holds '%', so it goes out as part of the pattern "50%/%" and the
    // answer has to be filtered by name.
    ASSERT_TRUE(pClient->ListFolders("50%", false, listFolders, strError)) << strError.toStdString();
    ASSERT_EQ(listFolders.size(), 1);
    EXPECT_EQ(listFolders.at(0).m_strName, QString("50%/Child"));
}

TEST(ImapClientScriptedTest, NilDelimiterMeansAFlatNameSpace)
{
    CScriptedImapServer server([&](CScriptedConnection& connection, int) {
        ServeMailbox(connection, Mailbox(0, [&](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                         // Every non-LIST command is left to the usual handling.
                         if (command.baName != "LIST")
                             return false;
                         // The delimiter query gets NIL as the delimiter; every other LIST gets
                         // the same two names, also with NIL.
                         if (command.listArguments.value(1).isEmpty())
                             return c.Send("* LIST (\\Noselect) NIL \"\"\r\n" + command.baTag + " OK done\r\n");
                         return c.Send("* LIST () NIL INBOX\r\n* LIST () NIL \"a/b\"\r\n" + command.baTag + " OK done\r\n");
                     }));
    });
    ASSERT_TRUE(server.Start());
    QString strError;
    auto pClient = ConnectPlain(server.Port(), "u", "p", strError);
    ASSERT_NE(pClient, nullptr) << strError.toStdString();
    // Preset to a non-empty value, so the check below shows that GetDelimiter clears it instead of
    // leaving it as it was.
    QString strDelimiter = "x";
    ASSERT_TRUE(pClient->GetDelimiter(strDelimiter, strError));
    EXPECT_TRUE(strDelimiter.isEmpty());
    QList<CImapFolderInfo> listFolders;
    // Two folders: with no delimiter, "a/b" is one flat name, not a child of "a".
    ASSERT_TRUE(pClient->ListFolders(QString(), false, listFolders, strError));
    EXPECT_EQ(listFolders.size(), 2);
    // With no delimiter nothing can lie below INBOX, so the list must come back empty even though
    // the hook would answer any such LIST with the same two names.
    ASSERT_TRUE(pClient->ListFolders("INBOX", false, listFolders, strError));
    EXPECT_TRUE(listFolders.isEmpty());
}

TEST(ImapClientScriptedTest, UnsolicitedDataDuringSearchAndFetchIsHandled)
{
    // A generated test message whose bytes are compared whole after the fetch.
    const QByteArray baBody = MakeTestMessage(5000, 3);
    CScriptedImapServer server([&](CScriptedConnection& connection, int) {
        ServeMailbox(connection, Mailbox(4, [&](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                         // The SEARCH line comes between an EXISTS and an EXPUNGE; both must
                         // change the message count without ending up among the UIDs.
                         if (command.baName == "UID SEARCH")
                             return c.Send("* 5 EXISTS\r\n* SEARCH 11 12 13 14 15\r\n* 2 EXPUNGE\r\n" + command.baTag +
                                           " OK done\r\n");
                         // Three untagged FETCHes: one for message 1 with \Deleted, the wanted
                         // message 3 with its body as a literal, then message 3 again with one
                         // more flag.
                         if (command.baName == "FETCH")
                             return c.Send("* 1 FETCH (FLAGS (\\Deleted))\r\n"
                                           "* 3 FETCH (FLAGS (\\Seen \\Answered) INTERNALDATE \"02-Feb-2024 11:12:13 +0100\" BODY[] {" +
                                           QByteArray::number(baBody.size()) + "}\r\n" + baBody +
                                           ")\r\n* 3 FETCH (FLAGS (\\Seen \\Answered $Later))\r\n" + command.baTag +
                                           " OK done\r\n");
                         return false;
                     }));
    });
    ASSERT_TRUE(server.Start());
    QString strError;
    auto pClient = ConnectPlain(server.Port(), "u", "p", strError);
    ASSERT_NE(pClient, nullptr);
    ASSERT_TRUE(pClient->SelectMailbox("INBOX", strError));
    QList<quint32> listUids;
    ASSERT_TRUE(pClient->Search(true, listUids, strError)) << strError.toStdString();
    EXPECT_EQ(listUids, (QList<quint32>{11, 12, 13, 14, 15}));
    EXPECT_EQ(pClient->GetSelectedMessageCount(), 4); // 5 EXISTS, then one EXPUNGE
    CImapFetchedMessage message;
    // FetchSingle asks for sequence number 3, so the FETCH lines for message 1 must be set aside
    // and both lines for message 3 merged.
    ASSERT_TRUE(pClient->FetchSingle(3, false, message, strError)) << strError.toStdString();
    EXPECT_EQ(message.m_baMime, baBody);
    EXPECT_EQ(message.m_nSequenceNumber, 3u);
    EXPECT_EQ(message.m_baInternalDate, QByteArray("02-Feb-2024 11:12:13 +0100"));
    EXPECT_TRUE(message.HasFlag("\\Answered"));
    // $Later is only in the second line for message 3, so flags from a later untagged FETCH of the
    // same message count too.
    EXPECT_TRUE(message.HasFlag("$Later"));
    EXPECT_FALSE(message.HasFlag("\\Deleted")); // that was message 1
}

TEST(ImapClientScriptedTest, AVeryLongSearchReplyIsReadWhole)
{
    // 300,000 UIDs on one line, far more than the socket's buffer holds.
    const int nCount = 300000;
    CScriptedImapServer server([&](CScriptedConnection& connection, int) {
        ServeMailbox(connection, Mailbox(nCount, [&](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                         if (command.baName != "UID SEARCH")
                             return false;
                         QByteArray baReply = "* SEARCH";
                         // Adding 1000000 keeps every UID at seven digits: eight bytes per entry
                         // with its space, about 2.4 MB for the whole line.
                         for (int i = 1; i <= nCount; ++i)
                             baReply += " " + QByteArray::number(1000000 + i);
                         return c.Send(baReply + "\r\n" + command.baTag + " OK done\r\n");
                     }));
    });
    ASSERT_TRUE(server.Start());
    QString strError;
    auto pClient = ConnectPlain(server.Port(), "u", "p", strError);
    ASSERT_NE(pClient, nullptr);
    ASSERT_TRUE(pClient->SelectMailbox("INBOX", strError));
    QList<quint32> listUids;
    ASSERT_TRUE(pClient->Search(true, listUids, strError)) << strError.toStdString();
    // All 300000 values, and the first and last ones, show the line was neither cut off nor split.
    ASSERT_EQ(listUids.size(), nCount);
    EXPECT_EQ(listUids.first(), 1000001u);
    EXPECT_EQ(listUids.last(), quint32(1000000 + nCount));
}

namespace
{
struct ST_FAULT
{
    // Apart from naming the case in the trace, the server script compares this text to pick the
    // two greeting faults.
    const char* pszName;
    // Answers the FETCH (or an earlier step) with the fault.
    std::function<bool(CScriptedConnection&, const ST_IMAP_COMMAND&)> fnHook;
    const char* pszErrorPart; // expected in the error text
    bool bGreetingFault;
};
} // namespace

TEST(ImapClientScriptedTest, EachFaultEndsInAClearErrorWithinTheTimeOut)
{
    const ST_FAULT kFaults[] = {
        {"connection dropped during FETCH",
         [](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
             // Announces a 100000-byte literal, sends 4000 bytes and closes, so the error has to
             // report both counts.
             if (command.baName != "FETCH")
                 return false;
             c.Send("* 1 FETCH (FLAGS () BODY[] {100000}\r\n" + QByteArray(4000, 'a'));
             c.Close();
             return true;
         },
         "ended after 4000 of 100000 bytes", false},
        {"stall past the read time-out",
         [](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
             // A 100-byte literal of which only three bytes arrive; the 60 s stall is far past the
             // 1000 ms read time-out set below, hence "1 seconds".
             if (command.baName != "FETCH")
                 return false;
             c.Send("* 1 FETCH (FLAGS () BODY[] {100}\r\nabc");
             c.Stall(60000);
             return true;
         },
         "No answer from the server within 1 seconds", false},
        {"NO to FETCH",
         [](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
             // With && a non-FETCH command yields false and goes on as usual; a FETCH gets the
             // tagged NO and the result of Send.
             return command.baName == "FETCH" && c.Send(command.baTag + " NO [UNAVAILABLE] Message is gone\r\n");
         },
         "FETCH failed: [UNAVAILABLE] Message is gone", false},
        {"BAD to FETCH",
         [](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
             return command.baName == "FETCH" && c.Send(command.baTag + " BAD Error in IMAP command\r\n");
         },
         "FETCH failed: Error in IMAP command", false},
        {"OK without the message",
         [](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
             // A tagged OK with no untagged FETCH at all: the client must not report success with
             // an empty message.
             return command.baName == "FETCH" && c.Send(command.baTag + " OK nothing\r\n");
         },
         "returned no message number 1", false},
        {"malformed FETCH reply",
         [](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
             // The FLAGS list and the quoted string are never closed before the line ends, so the
             // parser has to reject the reply.
             return command.baName == "FETCH" && c.Send("* 1 FETCH (FLAGS (\\Seen BODY[] \"abc\r\n" + command.baTag + " OK\r\n");
         },
         "FETCH failed: The server sent", false},
        {"NO to LOGIN",
         [](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
             // A failed LOGIN ends the chain below before SelectMailbox.
             return command.baName == "LOGIN" && c.Send(command.baTag + " NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
         },
         "LOGIN failed: [AUTHENTICATIONFAILED] Authentication failed.", false},
        {"greeting BYE", {}, "refused the connection: Too many connections", true},
        {"stalled greeting", {}, "No greeting from the IMAP server: No answer", true},
    };
    for (const ST_FAULT& fault : kFaults)
    {
        SCOPED_TRACE(fault.pszName);
        // A new server for each case; its script sends a BYE greeting, never greets, or serves the
        // mailbox with this case's hook.
        CScriptedImapServer server([&](CScriptedConnection& connection, int) {
            if (QByteArray(fault.pszName) == "greeting BYE")
                connection.Send("* BYE Too many connections\r\n");
            else if (QByteArray(fault.pszName) == "stalled greeting")
                connection.Stall(60000);
            else
                ServeMailbox(connection, Mailbox(1, fault.fnHook));
        });
        ASSERT_TRUE(server.Start());
        CImapClient client;
        client.SetPort(server.Port());
        // One second keeps each stalled case short; the stalls of 60 s only end when the server
        // stops.
        client.SetReadTimeout(1000);
        QString strError;
        // && stops at the first failing step, so strError holds the text of that step: Connect for
        // the greeting faults, Login for the LOGIN NO, SelectMailbox or FetchSingle otherwise.
        bool bOk = client.Connect("127.0.0.1", strError) && client.Login("u", "secret-password", strError) &&
                   client.SelectMailbox("INBOX", strError);
        CImapFetchedMessage message;
        if (bOk)
            bOk = client.FetchSingle(1, false, message, strError);
        EXPECT_FALSE(bOk);
        EXPECT_TRUE(strError.contains(fault.pszErrorPart)) << strError.toStdString();
        // The client keeps the same text as the one it handed back.
        EXPECT_EQ(client.LastErrorText(), strError);
        // The password must not appear in any error text, not even the one for a refused LOGIN.
        EXPECT_FALSE(strError.contains("secret-password"));
        server.Stop();
    }
}

TEST(ImapClientScriptedTest, SubmissionPortsAreRefusedAndPortRulesApply)
{
    using ETlsMode = CImapClient::ETlsMode;
    // With the SSL flag, port 143 (or 0 or 110, which mean it) is upgraded
    // by STARTTLS: a login asked for with TLS never goes out in plain text.
    const struct
    {
        int nPort;
        bool bSsl;
        bool bAllowed;
        int nEffectivePort;
        ETlsMode nTlsMode;
    } kCases[] = {
        {0, true, true, 143, ETlsMode::StartTls},      {0, false, true, 143, ETlsMode::None},
        {143, true, true, 143, ETlsMode::StartTls},    {143, false, true, 143, ETlsMode::None},
        {993, false, true, 993, ETlsMode::Implicit},   {995, false, true, 993, ETlsMode::Implicit},
        {110, true, true, 143, ETlsMode::StartTls},    {110, false, true, 143, ETlsMode::None},
        {1993, true, true, 1993, ETlsMode::Implicit},  {1993, false, true, 1993, ETlsMode::None},
        {25, false, false, 25, ETlsMode::None},        {465, true, false, 465, ETlsMode::Implicit},
        {587, false, false, 587, ETlsMode::None},
    };
    // The table shows the rules: 0 and 110 become 143; 995 becomes 993; 993 is implicit TLS with
    // or without the flag; 143 uses STARTTLS only with the flag; another port such as 1993 uses
    // implicit TLS only with the flag; 25, 465 and 587 are refused.
    for (const auto& c : kCases)
    {
        // Both outputs start at 0 and None, so each expected value has to come from
        // ResolvePortRules; the outputs are checked for refused ports too.
        int nPort = 0;
        ETlsMode nTlsMode = ETlsMode::None;
        EXPECT_EQ(CImapClient::ResolvePortRules(c.nPort, c.bSsl, nPort, nTlsMode), c.bAllowed) << c.nPort;
        EXPECT_EQ(nPort, c.nEffectivePort) << c.nPort;
        EXPECT_EQ(int(nTlsMode), int(c.nTlsMode)) << c.nPort << " " << c.bSsl;
    }
    // Connect applies the same rules: port 587 is refused, and the error names the port.
    CImapClient client;
    client.SetPort(587);
    QString strError;
    EXPECT_FALSE(client.Connect("127.0.0.1", strError));
    EXPECT_TRUE(strError.contains("587"));
}

namespace
{
// A client logged in to the scripted server with INBOX selected.
std::unique_ptr<CImapClient> SelectInbox(const CScriptedImapServer& server, QString& strError, int nReadTimeout = 0)
{
    auto pClient = ConnectPlain(server.Port(), "u", "p", strError, nReadTimeout);
    // A failed selection gives null as well, and the client it had is destroyed when pClient goes
    // out of scope; strError says which step failed.
    if (pClient != nullptr && !pClient->SelectMailbox("INBOX", strError))
        return nullptr;
    return pClient;
}

// Turns an answer function into a script: a one-message mailbox whose UID SEARCH goes to fnAnswer
// and counts as answered whatever fnAnswer sent, even nothing.
CScriptedImapServer::Script SearchAnsweredBy(std::function<void(CScriptedConnection&, const QByteArray& baTag)> fnAnswer)
{
    // fnAnswer is copied into both lambdas, so the script still holds it after the caller's
    // argument is gone.
    return [fnAnswer](CScriptedConnection& connection, int) {
        ServeMailbox(connection, Mailbox(1, [fnAnswer](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                         if (command.baName != "UID SEARCH")
                             return false;
                         fnAnswer(c, command.baTag);
                         return true;
                     }));
    };
}
} // namespace

TEST(ImapClientScriptedTest, OneResponseCannotTakeUnboundedMemory)
{
    // The 100 MB string is built once and taken by reference by the case that sends it. Three
    // copies plus their quotes come to about 300 MB, above the 256 MB limit; the empty literals
    // "{0}" carry the one response over several lines, so no single line is longer than about 100
    // MB.
    const QByteArray baString = "\"" + QByteArray(100 * 1024 * 1024, 'x') + "\"";
    // Two million and one tiny values on one line, and three 100 MB strings
    // joined by empty literals (each line short of any line limit): both
    // end the command with a clear error and the connection.
    const struct
    {
        const char* pszName;
        std::function<void(CScriptedConnection&, const QByteArray&)> fnAnswer;
        const char* pszErrorPart;
    } kCases[] = {
        {"too many values",
         [](CScriptedConnection& c, const QByteArray& baTag) {
             // 2000001 entries of " 1" make 4000002 bytes; the reserve covers them and "* SEARCH"
             // without growing the array again and again.
             QByteArray baLine = "* SEARCH";
             baLine.reserve(4100000);
             // One value more than the 2000000 the error names.
             for (int i = 0; i < 2000001; ++i)
                 baLine += " 1";
             c.Send(baLine + "\r\n" + baTag + " OK done\r\n");
         },
         "more than 2000000 values"},
        {"too many bytes",
         [&baString](CScriptedConnection& c, const QByteArray& baTag) {
             // Sent in pieces, so that the server itself holds no copy.
             c.Send("* SEARCH ") && c.Send(baString) && c.Send(" {0}\r\n") && c.Send(baString) &&
                 c.Send(" {0}\r\n") && c.Send(baString) && c.Send("\r\n" + baTag + " OK done\r\n");
         },
         "larger than 256 MB"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        CScriptedImapServer server(SearchAnsweredBy(c.fnAnswer));
        ASSERT_TRUE(server.Start());
        QString strError;
        auto pClient = SelectInbox(server, strError);
        ASSERT_NE(pClient, nullptr) << strError.toStdString();
        QList<quint32> listUids;
        // Both cases make the search fail with an error prefixed by the command name, and the
        // client drops the connection.
        EXPECT_FALSE(pClient->Search(true, listUids, strError));
        EXPECT_TRUE(strError.startsWith("UID SEARCH failed: The server sent")) << strError.toStdString();
        EXPECT_TRUE(strError.contains(c.pszErrorPart)) << strError.toStdString();
        EXPECT_FALSE(pClient->IsConnected());
        server.Stop();
    }
}

TEST(ImapClientScriptedTest, ADrippingServerIsCutOffAtTheCommandDeadline)
{
    // One byte every 300 ms never trips a 1 s read time-out (the stall
    // limit); the command's overall deadline of ten read time-outs ends it.
    // Literal bytes buy time only as they arrive, so a message announced at
    // 100 MB and sent at this pace (a year's work) gains nothing from its
    // size. Either drip would last 60 s if nothing cut it off.
    const struct
    {
        const char* pszName;
        QByteArray baCommand;
        QByteArray baHead;
        const char* pszError; // pattern of the whole error text
    } kCases[] = {
        {"a line", "UID SEARCH", "* SEARCH",
         "^UID SEARCH failed: The server did not complete its answer within 10 seconds\\.$"},
        {"a literal", "FETCH", "* 1 FETCH (FLAGS () BODY[] {104857600}\r\n",
         "^FETCH failed: The message data ended after [0-9]+ of 104857600 bytes: "
         "The server did not complete its answer within 10 seconds\\.$"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        CScriptedImapServer server([&c](CScriptedConnection& connection, int) {
            ServeMailbox(connection, Mailbox(1, [&c](CScriptedConnection& drip, const ST_IMAP_COMMAND& command) {
                             if (command.baName != c.baCommand)
                                 return false;
                             // The first send is the head, then one space each time; 200 sends 300
                             // ms apart would take 60 s. The loop ends early once Send fails,
                             // which happens after the client has closed.
                             for (int i = 0; i < 200 && drip.Send(i == 0 ? c.baHead : QByteArray(" ")); ++i)
                                 drip.Stall(300);
                             return true;
                         }));
        });
        ASSERT_TRUE(server.Start());
        QString strError;
        // A read time-out of 1000 ms gives a command deadline of 10 s, the figure in both
        // patterns.
        auto pClient = SelectInbox(server, strError, 1000);
        ASSERT_NE(pClient, nullptr) << strError.toStdString();
        QList<quint32> listUids;
        CImapFetchedMessage message;
        // The FETCH case drips into a literal announced at 104857600 bytes; the UID SEARCH case
        // drips into a line that never ends.
        const bool bOk = c.baCommand == "FETCH" ? pClient->FetchSingle(1, false, message, strError)
                                                : pClient->Search(true, listUids, strError);
        EXPECT_FALSE(bOk);
        // The patterns are anchored at both ends, so the whole error text must match; in the
        // literal case the count of bytes received varies from run to run and is matched by
        // [0-9]+.
        EXPECT_TRUE(QRegularExpression(c.pszError).match(strError).hasMatch()) << strError.toStdString();
        EXPECT_FALSE(pClient->IsConnected());
        server.Stop();
    }
}

TEST(ImapClientScriptedTest, AMessageThatKeepsComingOutlastsTenReadTimeOuts)
{
    // 2.4 MB in 20 KB pieces every 50 ms takes at least 6 s, past the 5 s
    // that ten 500 ms read time-outs give; the bytes, arriving faster than
    // 100 KB/s, earn the time they need.
    const int nPieces = 120;
    const QByteArray baPiece(20 * 1024, 'm');
    CScriptedImapServer server([&](CScriptedConnection& connection, int) {
        ServeMailbox(connection, Mailbox(1, [&](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                         if (command.baName != "FETCH")
                             return false;
                         // The literal's size is the exact sum of the pieces, 120 × 20480 =
                         // 2457600 bytes.
                         const QByteArray baSize = QByteArray::number(nPieces * baPiece.size());
                         bool bSent = c.Send("* 1 FETCH (FLAGS () BODY[] {" + baSize + "}\r\n");
                         // Each piece waits 50 ms first, so the 120 pieces take at least 6 s; the
                         // loop stops at the first failed send.
                         for (int i = 0; i < nPieces && bSent; ++i) {
                             c.Stall(50);
                             bSent = c.Send(baPiece);
                         }
                         // After a failed send the hook just ends; otherwise it closes the FETCH
                         // with ')' and sends the tagged OK.
                         return !bSent || c.Send(")\r\n" + command.baTag + " OK FETCH completed\r\n");
                     }));
    });
    ASSERT_TRUE(server.Start());
    QString strError;
    // 500 ms per read, so the command deadline of ten read time-outs is 5 s, shorter than the
    // delivery.
    auto pClient = SelectInbox(server, strError, 500);
    ASSERT_NE(pClient, nullptr) << strError.toStdString();
    CImapFetchedMessage message;
    EXPECT_TRUE(pClient->FetchSingle(1, false, message, strError)) << strError.toStdString();
    // The body must arrive whole, 120 copies of the piece, even though the delivery went on past
    // the deadline.
    EXPECT_EQ(message.m_baMime, baPiece.repeated(nPieces));
    server.Stop();
}

TEST(ImapClientScriptedTest, StopEndsABlockedRead)
{
    // The server stalls far past the read time-out; the stop flag, raised
    // from another thread, ends the wait.
    CScriptedImapServer server(SearchAnsweredBy([](CScriptedConnection& c, const QByteArray&) {
        // A line without CR LF, so the client is in the middle of a read when the stall begins.
        c.Send("* SEARCH 1");
        c.Stall(120000);
    }));
    ASSERT_TRUE(server.Start());
    QString strError;
    // A read time-out of 120 s, so within the test's run only the stop flag can end the read.
    auto pClient = SelectInbox(server, strError, 120000);
    ASSERT_NE(pClient, nullptr) << strError.toStdString();
    std::atomic<bool> bStop{false};
    pClient->SetStopFlag(&bStop);
    // Raises the flag after 300 ms from a second thread; it is joined before the checks.
    std::thread stopper([&bStop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        bStop = true;
    });
    QList<quint32> listUids;
    EXPECT_FALSE(pClient->Search(true, listUids, strError));
    stopper.join();
    // The error names the command, and the client drops the connection after stopping.
    EXPECT_EQ(strError.toStdString(), "UID SEARCH failed: Stopped by the user.");
    EXPECT_FALSE(pClient->IsConnected());
    server.Stop();
}

TEST(ImapClientScriptedTest, StopEndsAConnectThatWaitsForTheHandshake)
{
    // The server takes the connection and never answers the TLS handshake.
    CScriptedImapServer server([](CScriptedConnection& connection, int) { connection.Stall(120000); });
    ASSERT_TRUE(server.Start());
    CImapClient client;
    client.SetPort(server.Port());
    client.SetSsl(true);
    // The 20 s connect time-out is far longer than the 300 ms after which the flag is raised.
    client.SetConnectTimeout(20000);
    std::atomic<bool> bStop{false};
    client.SetStopFlag(&bStop);
    std::thread stopper([&bStop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        bStop = true;
    });
    QString strError;
    EXPECT_FALSE(client.Connect("127.0.0.1", strError));
    stopper.join();
    // The error ends with the TLS step and the stop text.
    EXPECT_TRUE(strError.endsWith("(TLS): Stopped by the user.")) << strError.toStdString();
    EXPECT_FALSE(client.IsConnected());
    server.Stop();
}

TEST(ImapClientScriptedTest, StopEndsABlockedWriteAndNothingIsOpenedAfterIt)
{
    // The server greets, then takes in nothing: a large literal sent without
    // waiting for its continuation fills the connection and the write waits.
    CScriptedImapServer server([](CScriptedConnection& connection, int) {
        // LITERAL+ lets the client send a literal without waiting for a continuation; since the
        // server reads nothing after this, a large enough password fills the socket buffers and
        // the write blocks.
        connection.Send("* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n");
        connection.Stall(120000);
    });
    ASSERT_TRUE(server.Start());
    CImapClient client;
    client.SetPort(server.Port());
    client.SetReadTimeout(20000);
    std::atomic<bool> bStop{false};
    client.SetStopFlag(&bStop);
    QString strError;
    ASSERT_TRUE(client.Connect("127.0.0.1", strError)) << strError.toStdString();
    std::thread stopper([&bStop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        bStop = true;
    });
    // 32 × 1024 × 1024 'x' characters, 32 MiB of password as a literal, far more than the buffers
    // hold.
    EXPECT_FALSE(client.Login("user", QString(32 * 1024 * 1024, 'x'), strError));
    stopper.join();
    // A stop during Login gives the bare stop text with no command name in front.
    EXPECT_EQ(strError.toStdString(), "Stopped by the user.");
    EXPECT_FALSE(client.IsConnected());

    // With the flag raised no connection is begun.
    EXPECT_FALSE(client.Connect("127.0.0.1", strError));
    EXPECT_EQ(strError.toStdString(), "Stopped by the user.");
    EXPECT_FALSE(client.IsConnected());
    server.Stop();
}

TEST(ImapClientScriptedTest, AStartTlsTheServerRefusesEndsTheConnection)
{
    // A server without STARTTLS, one that logs in before it, and one that
    // sends more after its OK: each ends the connection before any login.
    const struct
    {
        const char* pszName;
        QByteArray baGreeting;
        // Sent after the command's tag, so it answers the STARTTLS the client sends.
        QByteArray baStartTlsAnswer; // after the tag
        const char* pszReason;
    } kCases[] = {
        {"no STARTTLS", "* OK ready\r\n", " BAD Unknown command\r\n", "(STARTTLS failed: Unknown command)"},
        {"PREAUTH", "* PREAUTH logged in\r\n", " OK go\r\n", "(the server logged in before TLS)"},
        {"injected reply", "* OK ready\r\n", " OK Begin TLS\r\nA0002 OK LOGIN completed\r\n",
         "(the server sent data before the TLS handshake)"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        CCommandLog log;
        CScriptedImapServer server([&](CScriptedConnection& connection, int) {
            connection.Send(c.baGreeting);
            ST_IMAP_COMMAND command;
            // Reads commands until the connection ends, records each one and answers only
            // STARTTLS; any other command gets no answer.
            while (connection.ReadCommand(command))
            {
                log.Add(command);
                if (command.baName == "STARTTLS")
                    connection.Send(command.baTag + c.baStartTlsAnswer);
            }
        });
        ASSERT_TRUE(server.Start());
        CImapClient client;
        QString strError;
        // StartTls mode is asked for directly; each case must fail before the password goes out.
        EXPECT_FALSE(client.ConnectOnPort("127.0.0.1", server.Port(), CImapClient::ETlsMode::StartTls, strError));
        EXPECT_FALSE(client.IsConnected());
        // The whole text is fixed: host and port, the case's reason in brackets, and a statement
        // that the password was not sent.
        EXPECT_EQ(strError.toStdString(), QString("TLS was asked for, but 127.0.0.1:%1 did not start it %2. The password "
                                                  "was not sent.")
                                              .arg(server.Port())
                                              .arg(c.pszReason)
                                              .toStdString());
        // Login after the failed connect fails too.
        EXPECT_FALSE(client.Login("u", "secret", strError));
        server.Stop();
        // No LOGIN reached the server in any case.
        for (const ST_IMAP_COMMAND& command : log.Commands())
            EXPECT_NE(command.baName, "LOGIN");
    }
}

TEST(ImapClientScriptedTest, AFolderIsSelectedAgainOnlyWhenItsSelectionMayHaveChanged)
{
    // Counted on the server's thread and read on the test's thread, hence atomic.
    std::atomic<int> nSelects{0};
    QMutex mutex;
    QByteArray baNoopUntagged; // what the server says with its next NOOP answer
    CScriptedImapServer server([&](CScriptedConnection& connection, int) {
        ServeMailbox(connection, Mailbox(3, [&](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                         if (command.baName == "SELECT")
                             ++nSelects;
                         // Every FETCH is refused, so a failed command can be produced on demand.
                         if (command.baName == "FETCH")
                             return c.Send(command.baTag + " NO no such message\r\n");
                         if (command.baName != "NOOP")
                             return false;
                         QMutexLocker lock(&mutex);
                         // std::exchange hands over the pending untagged text and clears it under
                         // the lock, so each text is said with one NOOP only.
                         return c.Send(std::exchange(baNoopUntagged, QByteArray()) + command.baTag + " OK done\r\n");
                     }));
    });
    ASSERT_TRUE(server.Start());
    QString strError;
    auto pClient = ConnectPlain(server.Port(), "u", "p", strError);
    ASSERT_NE(pClient, nullptr) << strError.toStdString();
    // The text reaches the client only through the answer to a NOOP, which IsAlive is relied on to
    // send.
    const auto fnServerSays = [&](const QByteArray& baUntagged) {
        {
            QMutexLocker lock(&mutex);
            baNoopUntagged = baUntagged;
        }
        EXPECT_TRUE(pClient->IsAlive());
    };
    CImapFetchedMessage message;
    const struct
    {
        const char* pszWhat;
        std::function<void()> fnBefore;
        const char* pszFolder;
        int nSelects; // SELECT commands the server has seen after the step
    } steps[] = {
        {"first selection", [] {}, "INBOX", 1},
        {"the same folder", [] {}, "INBOX", 1},
        {"new messages", [&] { fnServerSays("* 5 EXISTS\r\n"); }, "INBOX", 1},
        {"another folder", [] {}, "Other", 2},
        {"back to the first", [] {}, "INBOX", 3},
        {"a failed command", [&] { EXPECT_FALSE(pClient->FetchSingle(1, false, message, strError)); }, "INBOX", 4},
        {"a new UIDVALIDITY", [&] { fnServerSays("* OK [UIDVALIDITY 99] changed\r\n"); }, "INBOX", 5},
        {"the folder closed", [&] { fnServerSays("* OK [CLOSED] gone\r\n"); }, "INBOX", 6},
        {"the same folder again", [] {}, "INBOX", 6},
        {"a re-opened connection", [&] { EXPECT_TRUE(pClient->Reopen(strError)) << strError.toStdString(); }, "INBOX",
         7},
    };
    // The count follows the steps: the first SELECT makes 1; the same folder and new messages send
    // none; another folder makes 2 and the way back 3; a failed command, a new UIDVALIDITY and
    // [CLOSED] each force one more, making 4, 5 and 6; after that the same folder sends none; a
    // re-opened connection makes 7.
    for (const auto& step : steps) {
        step.fnBefore();
        ASSERT_TRUE(pClient->SelectMailbox(step.pszFolder, strError)) << step.pszWhat << ": " << strError.toStdString();
        EXPECT_EQ(nSelects.load(), step.nSelects) << step.pszWhat;
        EXPECT_EQ(pClient->GetSelectedMailbox(), QString(step.pszFolder)) << step.pszWhat;
    }
    // A selection that was not sent again still counts what the server
    // announced meanwhile.
    fnServerSays("* 7 EXISTS\r\n");
    // No SELECT goes out (the count stays 7 below), yet the message count is the 7 announced by
    // the last NOOP.
    ASSERT_TRUE(pClient->SelectMailbox("INBOX", strError));
    EXPECT_EQ(nSelects.load(), 7);
    EXPECT_EQ(pClient->GetSelectedMessageCount(), 7);
}

// Commands sent together: the server has them all before it answers, and
// its answers, in any order, reach the command whose tag they carry. A
// connection lost before the rest of the answers leaves those commands
// failed and unanswered, and the ones answered before keep their answers.
TEST(ImapClientScriptedTest, CommandsSentTogetherAreAnsweredByTag)
{
    // Runs once with every command answered and once with the connection closed after one answer.
    for (const bool bDropAfterFirst : {false, true}) {
        SCOPED_TRACE(bDropAfterFirst);
        CCommandLog log;
        CScriptedImapServer server([&](CScriptedConnection& connection, int) {
            // On NOOP the hook reads up to three more commands before answering anything, so all
            // four must already have been written without waiting.
            ServeMailbox(connection, Mailbox(0, [&](CScriptedConnection& c, const ST_IMAP_COMMAND& first) {
                             if (first.baName != "NOOP")
                                 return false;
                             QList<ST_IMAP_COMMAND> listHeld{first};
                             for (ST_IMAP_COMMAND next; listHeld.size() < 4 && c.ReadCommand(next);)
                                 listHeld.append(next);
                             for (const ST_IMAP_COMMAND& command : listHeld)
                                 log.Add(command);
                             // Fewer than four means the connection ended while it was reading;
                             // nothing is answered.
                             if (listHeld.size() < 4)
                                 return true;
                             const QByteArray baDone = " OK done\r\n";
                             // Only LIST, the second command, gets an answer, a NO, before the
                             // close; the other three stay unanswered.
                             if (bDropAfterFirst) {
                                 c.Send(listHeld[1].baTag + " NO [UNAVAILABLE] Maintenance\r\n");
                                 c.Close();
                                 return true;
                             }
                             // Last first; untagged data before each tag.
                             c.Send("* SEARCH 101 103\r\n" + listHeld[3].baTag + baDone);
                             c.Send("* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + listHeld[2].baTag + baDone);
                             c.Send("* LIST () \"/\" Other\r\n* LIST (\\HasNoChildren) \"/\" Archive\r\n" +
                                    listHeld[1].baTag + baDone);
                             c.Send(listHeld[0].baTag + " BAD not now\r\n");
                             return true;
                         }));
        });
        ASSERT_TRUE(server.Start());
        QString strError;
        auto pClient = ConnectPlain(server.Port(), "u", "p", strError);
        ASSERT_NE(pClient, nullptr) << strError.toStdString();

        // Each Send call writes a command and returns its reply handle without waiting;
        // ReadReplies then reads until all are settled.
        const CImapClient::Reply pNoop = pClient->SendNoop();
        const CImapClient::Reply pFolder = pClient->SendFindFolder("Archive");
        const CImapClient::Reply pSelect = pClient->SendSelectMailbox("Archive");
        const CImapClient::Reply pSearch = pClient->SendSearch(true);
        // True only when every command got its answer.
        EXPECT_EQ(pClient->ReadReplies(strError), !bDropAfterFirst) << strError.toStdString();
        QList<QByteArray> listNames;
        for (const ST_IMAP_COMMAND& command : log.Commands())
            listNames.append(command.baName);
        EXPECT_EQ(listNames, (QList<QByteArray>{"NOOP", "LIST", "SELECT", "UID SEARCH"}));
        for (const CImapClient::Reply& pReply : {pNoop, pFolder, pSelect, pSearch})
            EXPECT_TRUE(pReply->IsDone());
        if (bDropAfterFirst) {
            EXPECT_TRUE(pFolder->IsAnswered());
            // An answered failure keeps the server's text after the command name.
            EXPECT_FALSE(pFolder->Result(strError));
            EXPECT_EQ(strError, QString("LIST failed: [UNAVAILABLE] Maintenance"));
            EXPECT_FALSE(pSelect->IsAnswered());
            EXPECT_FALSE(pSelect->Result(strError));
            // An unanswered command fails with the closing of the connection as its reason.
            EXPECT_EQ(strError, QString("SELECT failed: The connection was closed by the server."));
            EXPECT_FALSE(pNoop->IsAnswered());
            EXPECT_FALSE(pSearch->IsAnswered());
            EXPECT_FALSE(pClient->IsLoggedIn());
        } else {
            // A NOOP answered at all says the server is there.
            EXPECT_TRUE(pNoop->Result(strError));
            ASSERT_TRUE(pFolder->Result(strError)) << strError.toStdString();
            // Of the two LIST lines, the one whose name matches is taken, with its attributes.
            EXPECT_EQ(pFolder->Folder().m_strId, QString("Archive"));
            EXPECT_EQ(pFolder->Folder().m_listAttributes, QStringList{"\\HasNoChildren"});
            ASSERT_TRUE(pSelect->Result(strError)) << strError.toStdString();
            EXPECT_EQ(pClient->GetSelectedMailbox(), QString("Archive"));
            // The EXISTS sent with the SELECT answer sets the count.
            EXPECT_EQ(pClient->GetSelectedMessageCount(), 3);
            ASSERT_TRUE(pSearch->Result(strError)) << strError.toStdString();
            EXPECT_EQ(pSearch->Ids(), (QList<quint32>{101, 103}));
            // The selection holds: the next SELECT of it is not sent.
            EXPECT_TRUE(pClient->SelectMailbox("Archive", strError));
            // Still four commands: the SELECT that went through counts, so none is sent again.
            EXPECT_EQ(log.Commands().size(), 4);
        }
        server.Stop();
    }
}

// A server that takes one command at a time refuses with BAD what came
// before the answer to the command before it. A refused command is written
// again on its own, where it stood; so is a search written after a refused
// SELECT, which may have run on the folder selected before. A mark is not
// written again once another folder's SELECT went through after it: it
// would mark that folder's messages. Once refused, the connection writes
// each command only after the answer to the one before.
TEST(ImapClientScriptedTest, ACommandRefusedForComingTooSoonIsWrittenAgainInItsPlace)
{
    // The BAD a server sends for a command written before the previous one was answered.
    const QByteArray baTooSoon = " BAD Command received before the previous one completed\r\n";
    const struct
    {
        const char* pszName;
        // The answers to the commands written together (NOOP, UID STORE,
        // SELECT Archive, UID SEARCH): true for "go through", false for BAD.
        bool bStore;
        bool bSelect;
        bool bSearch;
        // Each entry is the command name, followed by the folder the server had selected for
        // commands other than SELECT, NOOP and LIST.
        QList<QByteArray> listAgain; // the commands written again, in order
        // Whether the mark finally went through.
        bool bMarked;
    } kCases[] = {
        {"all after the first refused", false, false, false, {"UID STORE INBOX", "SELECT", "UID SEARCH Archive"}, true},
        {"the mark refused, the select through", false, true, true, {}, false},
        {"the search ran on the folder before", true, false, true, {"SELECT", "UID SEARCH Archive"}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        QMutex mutex;
        // Filled by the server's thread after the four held commands, read by the test at the end
        // under the mutex.
        QList<QByteArray> listAfter; // commands after the held ones: name, folder, "together"
        CScriptedImapServer server([&](CScriptedConnection& connection, int) {
            // The script's state for this connection: the folder it has selected and whether the
            // four commands have been held yet.
            QByteArray baSelected;
            bool bHeld = false;
            ServeMailbox(connection, Mailbox(0, [&](CScriptedConnection& s, const ST_IMAP_COMMAND& first) {
                             // The server's own answer, on the folder it has selected.
                             const auto fnAnswer = [&](const ST_IMAP_COMMAND& command) -> QByteArray {
                                 if (command.baName == "SELECT") {
                                     baSelected = command.listArguments.value(0);
                                     return "* 1 EXISTS\r\n" + command.baTag + " OK [READ-WRITE] done\r\n";
                                 }
                                 // The UID differs by folder, so 201 in the result proves the
                                 // search ran on Archive.
                                 if (command.baName == "UID SEARCH")
                                     return (baSelected == "Archive" ? "* SEARCH 201\r\n" : "* SEARCH 101\r\n") +
                                            command.baTag + " OK done\r\n";
                                 return command.baTag + " OK done\r\n";
                             };
                             // LOGIN and LOGOUT are left to the usual handling.
                             if (first.baName == "LOGIN" || first.baName == "LOGOUT")
                                 return false;
                             // The first NOOP starts the hold: it and the three commands after it
                             // are read before any answer.
                             if (!bHeld && first.baName == "NOOP") {
                                 bHeld = true;
                                 QList<ST_IMAP_COMMAND> listHeld{first};
                                 for (ST_IMAP_COMMAND next; listHeld.size() < 4 && s.ReadCommand(next);)
                                     listHeld.append(next);
                                 // The NOOP always goes through; the case decides for the other
                                 // three.
                                 const bool abThrough[] = {true, c.bStore, c.bSelect, c.bSearch};
                                 for (qsizetype i = 0; i < listHeld.size(); ++i)
                                     s.Send(abThrough[i] ? fnAnswer(listHeld[i]) : listHeld[i].baTag + baTooSoon);
                                 return true;
                             }
                             if (bHeld) {
                                 QByteArray baEntry = first.baName;
                                 // SELECT, NOOP and LIST are recorded without a folder.
                                 if (first.baName != "SELECT" && first.baName != "NOOP" && first.baName != "LIST")
                                     baEntry += " " + baSelected;
                                 // If the next command is already waiting, the client wrote it
                                 // before this one was answered.
                                 if (s.HasInput(30))
                                     baEntry += " together";
                                 QMutexLocker lock(&mutex);
                                 listAfter.append(baEntry);
                             }
                             // Every command after the hold gets the server's normal answer on its
                             // current folder.
                             s.Send(fnAnswer(first));
                             return true;
                         }));
        });
        ASSERT_TRUE(server.Start());
        QString strError;
        auto pClient = ConnectPlain(server.Port(), "u", "p", strError);
        ASSERT_NE(pClient, nullptr) << strError.toStdString();
        // INBOX is selected first, so the mark refers to INBOX.
        ASSERT_TRUE(pClient->SelectMailbox("INBOX", strError)) << strError.toStdString();

        pClient->SendNoop();
        const CImapClient::Reply pMark = pClient->SendMarkSeen({101});
        const CImapClient::Reply pSelect = pClient->SendSelectMailbox("Archive");
        const CImapClient::Reply pSearch = pClient->SendSearch(true);
        EXPECT_TRUE(pClient->ReadReplies(strError)) << strError.toStdString();
        EXPECT_EQ(pMark->Result(strError), c.bMarked);
        // When the mark is refused, the error is the BAD text: mid(5) drops " BAD " and trimmed()
        // drops the CR LF, leaving "Command received before the previous one completed".
        EXPECT_EQ(strError, c.bMarked ? QString() : "UID STORE failed: " + QString::fromLatin1(baTooSoon.mid(5).trimmed()));
        EXPECT_TRUE(pSelect->Result(strError)) << strError.toStdString();
        EXPECT_EQ(pClient->GetSelectedMailbox(), QString("Archive"));
        EXPECT_TRUE(pSearch->Result(strError)) << strError.toStdString();
        EXPECT_EQ(pSearch->Ids(), QList<quint32>{201});

        // From now on one by one.
        const CImapClient::Reply pNoop = pClient->SendNoop();
        const CImapClient::Reply pFolder = pClient->SendFindFolder("INBOX");
        EXPECT_TRUE(pClient->ReadReplies(strError)) << strError.toStdString();
        EXPECT_TRUE(pNoop->IsAnswered());
        EXPECT_TRUE(pFolder->IsAnswered());
        pClient->Disconnect();
        server.Stop();
        QMutexLocker lock(&mutex);
        // In the first case the mark is written again while INBOX is still selected. In the second
        // it is not, since Archive's SELECT went through after it. In the third SELECT and the
        // search are written again. NOOP and LIST follow in every case, neither marked "together".
        EXPECT_EQ(listAfter, c.listAgain + QList<QByteArray>({"NOOP", "LIST"}));
    }
}

// A server may also refuse commands written together by closing the
// connection, at once or after answering the first: the connection opened
// again writes one command at a time. A connection lost with one command
// awaited is only lost: commands go out together again after the re-open.
TEST(ImapClientScriptedTest, AConnectionClosedWhileCommandsWrittenTogetherWereAwaitedGoesOneByOneAfterReopen)
{
    const struct
    {
        const char* pszName;
        bool bTwoAwaited; // NOOP and LIST written together, else the NOOP alone
        bool bAnswerFirst;
        bool bSilent; // the server neither answers nor closes: the client gives up
        bool bOneByOne;
    } kCases[] = {
        {"two awaited, closed at once", true, false, false, true},
        {"two awaited, the first answered, then closed", true, true, false, true},
        {"one awaited, closed", false, false, false, false},
        {"two awaited, no answer in time", true, false, true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        // Written on the server's thread, read at the end by the test.
        std::atomic<bool> bTogether{false}; // after the re-open, the LIST came in before the NOOP was answered
        CScriptedImapServer server([&](CScriptedConnection& connection, int nConnection) {
            ServeMailbox(connection, Mailbox(0, [&](CScriptedConnection& s, const ST_IMAP_COMMAND& command) {
                             if (command.baName != "NOOP")
                                 return false;
                             // On a re-opened connection (nConnection above 0) the hook only notes
                             // whether another command arrived within 500 ms and leaves the NOOP
                             // to the usual answer.
                             if (nConnection > 0) {
                                 bTogether = bTogether || s.HasInput(500);
                                 return false;
                             }
                             ST_IMAP_COMMAND next;
                             // In the two-command cases the LIST is read so that it has arrived
                             // before the close.
                             if (c.bTwoAwaited)
                                 s.ReadCommand(next);
                             if (c.bAnswerFirst)
                                 s.Send(command.baTag + " OK done\r\n");
                             // The stall of 1000 ms outlasts the client's 200 ms read time-out, so
                             // the client gives up before the server closes.
                             if (c.bSilent)
                                 s.Stall(1000);
                             s.Close();
                             return true;
                         }));
        });
        ASSERT_TRUE(server.Start());
        QString strError;
        auto pClient = ConnectPlain(server.Port(), "u", "p", strError);
        ASSERT_NE(pClient, nullptr) << strError.toStdString();

        // Saved before being shortened for the silent case, and restored before the re-open.
        const int nReadTimeout = pClient->ReadTimeout();
        if (c.bSilent)
            pClient->SetReadTimeout(200);
        pClient->SendNoop();
        if (c.bTwoAwaited)
            pClient->SendFindFolder("INBOX");
        // Each case loses the connection, so reading the replies fails.
        EXPECT_FALSE(pClient->ReadReplies(strError));
        pClient->SetReadTimeout(nReadTimeout);
        ASSERT_TRUE(pClient->Reopen(strError)) << strError.toStdString();
        const CImapClient::Reply pNoop = pClient->SendNoop();
        const CImapClient::Reply pFolder = pClient->SendFindFolder("INBOX");
        EXPECT_TRUE(pClient->ReadReplies(strError)) << strError.toStdString();
        EXPECT_TRUE(pNoop->IsAnswered());
        EXPECT_TRUE(pFolder->IsAnswered());
        // Only a close with two commands awaited makes the re-opened connection write one command
        // at a time; a single awaited command or a read time-out leaves it writing them together.
        EXPECT_EQ(bTogether, !c.bOneByOne);
        pClient->Disconnect();
        server.Stop();
    }
}
