/*
 * Builds, starts and stops a Dovecot process for tests inside a private temporary folder, and
 * edits its mail on disk or through doveadm. The setters collect users, the certificate, the
 * layout and special-use folders. Start then picks loopback ports, and WriteConfig turns the
 * collected state into a users file and dovecot.conf. Dovecot is launched in the foreground, and
 * Start waits until both of its ports accept connections. FolderDir maps wire folder names to
 * Maildir++ directories, which the folder and message methods fill and HandOver gives to the mail
 * user. Messages are named from a rising counter, so MessagePath and MessageFlags find them again
 * by that handle.
 */
#include "DovecotServer.h"

#include "TestCertificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Dovecot refuses uid 0 for mail users; as root the mail belongs to nobody.
uid_t MailUid()
{
    return geteuid() == 0 ? 65534 : geteuid();
}
gid_t MailGid()
{
    return geteuid() == 0 ? 65534 : getegid();
}

// The InboxPrefix layout's namespaces of other users' and public folders,
// and the acl plugin that guards them.
QString SharedNamespaces(const QString& strRoot)
{
    // %1 is the root folder, where the shared-mailbox dictionary and the public Maildir live.
    return QString(R"(mail_plugins = acl
protocol imap {
  mail_plugins = $mail_plugins imap_acl
}
plugin {
  acl = vfile
  acl_shared_dict = file:%1/shared/shared-mailboxes.db
}
namespace users {
  type = shared
  separator = .
  prefix = shared.%%u.
  location = maildir:%%h/Maildir:INDEXPVT=~/shared/%%u
  subscriptions = no
  list = children
}
namespace public {
  type = public
  separator = .
  prefix = Public.
  location = maildir:%1/public
  subscriptions = no
  list = children
}
)")
        .arg(strRoot);
}

// True only when the file opened and every byte was written; an existing file is truncated, not
// appended to.
bool WriteFile(const QString& strPath, const QByteArray& baData)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(baData) == baData.size();
}
} // namespace

// Each port comes from a listener bound to port 0 on loopback. The listeners stay alive in
// listServers so the same port is not handed out twice, and they all close on return, leaving the
// ports free for the caller's program but not held. When a listen fails, listPorts may already
// hold earlier ports.
bool FindFreePorts(int nCount, QList<int>& listPorts)
{
    QList<std::shared_ptr<QTcpServer>> listServers;
    for (int i = 0; i < nCount; ++i)
    {
        auto pServer = std::make_shared<QTcpServer>();
        if (!pServer->listen(QHostAddress::LocalHost, 0))
            return false;
        listPorts.append(pServer->serverPort());
        listServers.append(pServer);
    }
    return true;
}

// Polls by connecting: each try waits up to one second for the connection, then pauses 20 ms,
// until the deadline. Checking the process first makes a server that has exited end the wait at
// once instead of after nMilliseconds.
bool WaitForPort(int nPort, int nMilliseconds, const QProcess* pServer)
{
    QDeadlineTimer deadline(nMilliseconds);
    while (!deadline.hasExpired())
    {
        if (pServer != nullptr && pServer->state() == QProcess::NotRunning)
            return false;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(nPort));
        if (socket.waitForConnected(1000))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Every path this class uses lies below this folder, which QTemporaryDir removes when the object
// is destroyed.
CDovecotServer::CDovecotServer() : m_pRoot(std::make_unique<QTemporaryDir>("/tmp/fwdv-XXXXXX")) {}

// Stop runs before the members are destroyed, so Dovecot has ended before its folder is removed.
CDovecotServer::~CDovecotServer()
{
    Stop();
}

bool CDovecotServer::IsAvailable()
{
    // Searches the usual sbin folders first, since PATH may not contain them, then PATH itself.
    return !QStandardPaths::findExecutable("dovecot", {"/usr/sbin", "/usr/local/sbin", "/sbin"}).isEmpty() ||
           !QStandardPaths::findExecutable("dovecot").isEmpty();
}

void CDovecotServer::AddUser(const QString& strLogin, const QString& strPassword)
{
    // Only WriteConfig reads this list, so a user added after Start is in the users file only
    // after the next Start.
    m_listUsers.append({strLogin, strPassword});
}

void CDovecotServer::SetCertificate(const QString& strCertFile, const QString& strKeyFile)
{
    m_strCertFile = strCertFile;
    m_strKeyFile = strKeyFile;
}

void CDovecotServer::SetSpecialUse(const QString& strName, const QString& strFlag)
{
    m_listSpecialUse.append({strName, strFlag});
}

QString CDovecotServer::MaildirOf(const QString& strLogin) const
{
    return m_pRoot->path() + "/mail/" + strLogin + "/Maildir";
}

// Example: in the Default layout "Work/Old" becomes <Maildir>/.Work.Old; in InboxPrefix
// "INBOX.Work.Old" loses its prefix and also becomes <Maildir>/.Work.Old.
QString CDovecotServer::FolderDir(const QString& strLogin, const QString& strWireName) const
{
    if (strWireName == "INBOX")
        return MaildirOf(strLogin);
    // Maildir++: one directory per folder, "." between the levels.
    QString strDisk = strWireName;
    // InboxPrefix names already use "." between levels; the first six characters are dropped
    // without a check, so the name must start with "INBOX.".
    if (m_nLayout == ELayout::InboxPrefix)
        strDisk.remove(0, QString("INBOX.").size());
    else
        strDisk.replace('/', '.');
    return MaildirOf(strLogin) + "/." + strDisk;
}

bool CDovecotServer::HandOver(const QString& strPath)
{
    // The mail processes run as the mail user.
    bool bOk = ::chown(QFile::encodeName(strPath).constData(), MailUid(), MailGid()) == 0;
    QDirIterator it(strPath, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        bOk = ::chown(QFile::encodeName(it.next()).constData(), MailUid(), MailGid()) == 0 && bOk;
    return bOk;
}

bool CDovecotServer::AddFolder(const QString& strLogin, const QString& strWireName)
{
    const QString strDir = FolderDir(strLogin, strWireName);
    for (const char* chSub : {"cur", "new", "tmp"})
    {
        // cur, new and tmp are what make a directory a Maildir folder; mkpath also creates the
        // user's Maildir and its parents.
        if (!QDir().mkpath(strDir + "/" + chSub))
            return false;
    }
    // The whole mail tree is handed over, not just this folder, so the parent directories mkpath
    // just created belong to the mail user too.
    return HandOver(m_pRoot->path() + "/mail");
}

bool CDovecotServer::ShareFolder(const QString& strOwner, const QString& strWireName, const QString& strUser,
                                 const QString& strRights)
{
    const QString strDir = FolderDir(strOwner, strWireName);
    // A folder without cur/ is created first, so a folder with no mail can be shared.
    if (!QFileInfo::exists(strDir + "/cur") && !AddFolder(strOwner, strWireName))
        return false;
    // The owner keeps every right; the dictionary tells the other user's
    // listing whose folders to look at.
    if (!WriteFile(strDir + "/dovecot-acl", ("owner lrwstipekxa\nuser=" + strUser + " " + strRights + "\n").toUtf8()))
        return false;
    // Each call appends one key line and a value line "1" naming the user and owner; sharing the
    // same pair twice adds it twice.
    QFile dict(m_pRoot->path() + "/shared/shared-mailboxes.db");
    const QByteArray baEntry = ("shared/shared-boxes/user/" + strUser + "/" + strOwner + "\n1\n").toUtf8();
    if (!QDir().mkpath(m_pRoot->path() + "/shared") || !dict.open(QIODevice::Append) ||
        dict.write(baEntry) != baEntry.size())
        return false;
    dict.close();
    // The shared folder is handed over after writing, as this process may have just created the
    // dictionary file.
    return HandOver(strDir) && HandOver(m_pRoot->path() + "/shared");
}

bool CDovecotServer::AddPublicFolder(const QString& strName, const QString& strRights)
{
    // Public folders sit below <root>/public as .<name>; cur, new and tmp are also made directly
    // under public, where the public namespace's location points.
    const QString strDir = m_pRoot->path() + "/public/." + strName;
    for (const char* chSub : {"cur", "new", "tmp"})
    {
        if (!QDir().mkpath(strDir + "/" + chSub) || !QDir().mkpath(m_pRoot->path() + "/public/" + chSub))
            return false;
    }
    return WriteFile(strDir + "/dovecot-acl", ("anyone " + strRights + "\n").toUtf8()) &&
           HandOver(m_pRoot->path() + "/public");
}

qint64 CDovecotServer::AddMessage(const QString& strLogin, const QString& strWireName, const QByteArray& baMessage,
                                  bool bSeen)
{
    if (!QFileInfo::exists(FolderDir(strLogin, strWireName) + "/cur") && !AddFolder(strLogin, strWireName))
        return -1;
    // The base name orders the messages: Dovecot gives new mail its UIDs in
    // file-name order.
    const qint64 nMessage = m_nNextMessage++;
    const QString strBase = QString("%1.M1P1.fenwarp").arg(nMessage);
    // Seen messages go straight into cur/ with the ":2,S" info suffix, others into new/ with none.
    // Example: handle 1000000003, seen, gives cur/1000000003.M1P1.fenwarp:2,S.
    const QString strPath = FolderDir(strLogin, strWireName) + (bSeen ? "/cur/" + strBase + ":2,S" : "/new/" + strBase);
    // Delivered as a maildir delivery is: made whole in tmp/, then moved in.
    // A server connection that has the folder selected may move a file of
    // new/ on to cur/ the moment it appears.
    const QString strTemporary = FolderDir(strLogin, strWireName) + "/tmp/" + strBase;
    // The rename within one folder moves a complete file into place; any failed step returns -1
    // and may leave the file in tmp/.
    return WriteFile(strTemporary, baMessage) && HandOver(strTemporary) &&
                   ::rename(QFile::encodeName(strTemporary).constData(), QFile::encodeName(strPath).constData()) == 0
               ? nMessage
               : -1;
}

// Searches cur/ before new/ by base-name prefix, since Dovecot may have moved the file and added
// or changed flags after ":2,".
QString CDovecotServer::MessagePath(const QString& strLogin, const QString& strWireName, qint64 nMessage) const
{
    const QString strBase = QString("%1.M1P1.fenwarp").arg(nMessage);
    const QString strDir = FolderDir(strLogin, strWireName);
    for (const char* chSub : {"cur", "new"})
    {
        const QStringList listFiles = QDir(strDir + "/" + chSub).entryList({strBase + "*"}, QDir::Files);
        if (!listFiles.isEmpty())
            return strDir + "/" + chSub + "/" + listFiles.first();
    }
    return QString();
}

QString CDovecotServer::MessageFlags(const QString& strLogin, const QString& strWireName, qint64 nMessage) const
{
    // Example: "1000000003.M1P1.fenwarp:2,RS" gives "RS"; a file still in new/ has no ":2," and
    // gives "", as does a missing file, whose path is empty.
    const QString strName = QFileInfo(MessagePath(strLogin, strWireName, nMessage)).fileName();
    const qsizetype nInfo = strName.indexOf(":2,");
    return nInfo < 0 ? QString() : strName.mid(nInfo + 3);
}

bool CDovecotServer::RemoveMessage(const QString& strLogin, const QString& strWireName, qint64 nMessage)
{
    const QString strPath = MessagePath(strLogin, strWireName, nMessage);
    return !strPath.isEmpty() && QFile::remove(strPath);
}

bool CDovecotServer::RunDoveadm(const QStringList& listArguments, QByteArray& baOutput, QString& strError) const
{
    QProcess doveadm;
    // The -c option points doveadm at this instance's dovecot.conf, so it acts on this server and
    // its users file.
    doveadm.start(QStandardPaths::findExecutable("doveadm", {"/usr/bin", "/usr/sbin", "/usr/local/bin"}),
                  QStringList{"-c", m_pRoot->path() + "/dovecot.conf"} + listArguments);
    // A process that runs past 30 seconds or crashes sets strError and leaves baOutput untouched;
    // a nonzero exit code fills baOutput and then puts the standard error into strError.
    if (!doveadm.waitForFinished(30000) || doveadm.exitStatus() != QProcess::NormalExit)
    {
        strError = "doveadm " + listArguments.join(' ') + " did not end: " + doveadm.errorString();
        return false;
    }
    baOutput = doveadm.readAllStandardOutput();
    if (doveadm.exitCode() != 0)
    {
        strError = "doveadm " + listArguments.join(' ') +
                   " failed: " + QString::fromLocal8Bit(doveadm.readAllStandardError());
        return false;
    }
    return true;
}

bool CDovecotServer::KickUser(const QString& strLogin, QString& strError)
{
    QByteArray baOutput;
    if (!RunDoveadm({"kick", strLogin}, baOutput, strError))
        return false;
    // The kicked processes end on their own time: wait until none is left.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired())
    {
        if (!RunDoveadm({"who", "-1", strLogin}, baOutput, strError))
            return false;
        bool bOpen = false;
        for (const QByteArray& baLine : baOutput.split('\n'))
            bOpen = bOpen || baLine.startsWith(strLogin.toUtf8() + ' ');
        if (!bOpen)
            return true;
        QThread::msleep(20);
    }
    strError = "The connections of " + strLogin + " are still open after the kick.";
    return false;
}

bool CDovecotServer::DeleteFolder(const QString& strLogin, const QString& strWireName, QString& strError)
{
    QByteArray baOutput;
    return RunDoveadm({"mailbox", "delete", "-u", strLogin, strWireName}, baOutput, strError);
}

bool CDovecotServer::RenameFolder(const QString& strLogin, const QString& strWireName, const QString& strNewWireName,
                                  QString& strError)
{
    QByteArray baOutput;
    return RunDoveadm({"mailbox", "rename", "-u", strLogin, strWireName, strNewWireName}, baOutput, strError);
}

bool CDovecotServer::WriteConfig(QString& strError)
{
    const QString strRoot = m_pRoot->path();
    QByteArray baUsers;
    for (const auto& user : m_listUsers)
    {
        // One passwd-file line per user: login, {PLAIN} password, uid, gid, an empty field and the
        // home <root>/mail/<login>. Example: "ann" with password "pw" and ids 1000 gives
        // ann:{PLAIN}pw:1000:1000::<root>/mail/ann::.
        baUsers += QString("%1:{PLAIN}%2:%3:%4::%5/mail/%1::\n")
                       .arg(user.first, user.second)
                       .arg(MailUid())
                       .arg(MailGid())
                       .arg(strRoot)
                       .toUtf8();
        // Each inbox must exist before Dovecot starts; AddFolder also hands the mail tree to the
        // mail user.
        if (!AddFolder(user.first, "INBOX"))
        {
            strError = "Cannot create the Maildir of " + user.first;
            return false;
        }
    }
    if (!WriteFile(strRoot + "/users", baUsers))
    {
        strError = "Cannot write the users file";
        return false;
    }
    QString strIdentity;
    if (geteuid() != 0)
    {
        // Not root: every Dovecot process runs as the current user.
        const passwd* pw = getpwuid(geteuid());
        const group* gr = getgrgid(getegid());
        const QString strUser = pw != nullptr ? QString::fromLocal8Bit(pw->pw_name) : QString();
        const QString strGroup = gr != nullptr ? QString::fromLocal8Bit(gr->gr_name) : QString();
        // A failed name lookup leaves an empty name in these settings.
        strIdentity = QString("default_internal_user = %1\ndefault_login_user = %1\ndefault_internal_group = %2\n")
                          .arg(strUser, strGroup);
    }
    // Only root can lock the login processes into a chroot.
    const QString strChroot = geteuid() == 0 ? QString() : QString("  chroot =\n");
    if (geteuid() != 0)
        strIdentity += "service anvil {\n  chroot =\n}\n";
    QString strInboxSettings;
    if (m_nLayout == ELayout::InboxPrefix)
    {
        // shared/ holds the ACL dictionary and public/cur the public namespace's root; both must
        // exist and belong to the mail user before Dovecot reads them.
        if (!QDir().mkpath(strRoot + "/shared") || !QDir().mkpath(strRoot + "/public/cur") ||
            !HandOver(strRoot + "/shared") || !HandOver(strRoot + "/public"))
        {
            strError = "Cannot create the shared and public folders";
            return false;
        }
        strInboxSettings = QString("  prefix = INBOX.\n");
    }
    // Names are written as given, so they must match the folder names the inbox namespace uses.
    for (const auto& special : m_listSpecialUse)
        strInboxSettings += QString("  mailbox \"%1\" {\n    special_use = %2\n  }\n").arg(special.first, special.second);
    // Placeholders: %1 root, %2 and %3 the certificate and key, %4 and %5 the plain and TLS ports,
    // %6 identity lines, %7 the imap-login chroot line, %8 extra inbox settings, %9 the separator
    // and %10 the shared namespaces. The "<" before the certificate and key makes Dovecot read the
    // files' contents.
    const QString strConfig = QString(R"(base_dir = %1/run
state_dir = %1/state
log_path = %1/dovecot.log
%6protocols = imap
listen = 127.0.0.1
ssl = yes
ssl_cert = <%2
ssl_key = <%3
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
passdb {
  driver = passwd-file
  args = scheme=PLAIN %1/users
}
userdb {
  driver = passwd-file
  args = %1/users
}
mail_location = maildir:~/Maildir
namespace inbox {
  inbox = yes
  separator = %9
%8}
%10
service imap-login {
%7  inet_listener imap {
    address = 127.0.0.1
    port = %4
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = %5
    ssl = yes
  }
}
)")
                                  .arg(strRoot, m_strCertFile, m_strKeyFile)
                                  .arg(m_nPlainPort)
                                  .arg(m_nTlsPort)
                                  .arg(strIdentity, strChroot, strInboxSettings,
                                       m_nLayout == ELayout::InboxPrefix ? "." : "/",
                                       m_nLayout == ELayout::InboxPrefix ? SharedNamespaces(strRoot) : QString());
    if (!WriteFile(strRoot + "/dovecot.conf", strConfig.toUtf8()))
    {
        strError = "Cannot write dovecot.conf";
        return false;
    }
    return true;
}

bool CDovecotServer::Start(QString& strError)
{
    if (!m_pRoot->isValid())
    {
        strError = "No temporary folder for Dovecot";
        return false;
    }
    // The auth process must be able to read the users file and reach the mail.
    ::chmod(QFile::encodeName(m_pRoot->path()).constData(), 0755);
    // Up to three tries, each with fresh ports, because the ports are not held between
    // FindFreePorts and Dovecot's bind; a config that cannot be written or a program that cannot
    // start ends at once.
    for (int nTry = 0; nTry < 3; ++nTry)
    {
        QList<int> listPorts;
        if (!FindFreePorts(2, listPorts))
        {
            strError = "No free loopback ports";
            return false;
        }
        m_nPlainPort = listPorts.at(0);
        // A fixed TLS port is used on every try, so only the plain port changes between tries.
        m_nTlsPort = m_nFixedTlsPort != 0 ? m_nFixedTlsPort : listPorts.at(1);
        if (!WriteConfig(strError))
            return false;
        m_process.setProgram(QStandardPaths::findExecutable("dovecot", {"/usr/sbin", "/usr/local/sbin", "/sbin"}));
        // -F keeps Dovecot in the foreground, so m_process is the master itself and Stop can end
        // it.
        m_process.setArguments({"-F", "-c", m_pRoot->path() + "/dovecot.conf"});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
        {
            strError = "dovecot did not start: " + m_process.errorString();
            return false;
        }
        if (WaitForPort(m_nPlainPort, 10000, &m_process) && WaitForPort(m_nTlsPort, 5000, &m_process))
        {
            // Without this file failed logins are slowed down by seconds.
            QFile::remove(m_pRoot->path() + "/run/anvil-auth-penalty");
            return true;
        }
        // Stop runs first, so the process has ended before its merged output and the last 2000
        // bytes of its log go into strError; after the third failure this error is returned.
        Stop();
        QFile log(m_pRoot->path() + "/dovecot.log");
        strError = "dovecot did not open its ports: " + QString::fromLocal8Bit(m_process.readAll());
        if (log.open(QIODevice::ReadOnly))
            strError += QString::fromLocal8Bit(log.readAll().right(2000));
    }
    return false;
}

void CDovecotServer::Stop()
{
    // Does nothing when no process runs, so the destructor may follow an explicit Stop.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate(); // the master ends its children and removes master.pid
    if (!m_process.waitForFinished(10000))
    {
        // Kill only after ten seconds without an exit.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

std::unique_ptr<CDovecotServer> StartTestDovecot(const QList<QPair<QString, QString>>& listUsers, QString& strError,
                                                 CDovecotServer::ELayout nLayout)
{
    // Returns null without setting strError when Dovecot is missing, so callers can tell a skipped
    // suite from a failed start.
    if (!CDovecotServer::IsAvailable())
        return nullptr;
    const CTestCertificates& certs = TestCertificates();
    if (!certs.bOk) {
        strError = certs.strError;
        return nullptr;
    }
    auto pServer = std::make_unique<CDovecotServer>();
    pServer->SetLayout(nLayout);
    for (const auto& user : listUsers)
        pServer->AddUser(user.first, user.second);
    pServer->SetCertificate(certs.strServerCert, certs.strServerKey);
    if (!pServer->Start(strError))
        return nullptr;
    return pServer;
}
