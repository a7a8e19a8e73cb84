/*
 * Serves a fake Exchange Web Services endpoint on the fake HTTPS server. One POST route hands each
 * request to Handle, which parses the SOAP envelope, counts the operation, lets a queued injection
 * answer instead, checks the version and impersonation headers, then dispatches by operation name
 * to a handler that writes response messages into the reply. Folders, items, mailboxes and logins
 * live in maps guarded by m_mutex, which is held for the whole request, so the Locked helpers and
 * FindMailbox need it held. Tests seed mailboxes and logins, steer replies with injections, late
 * stores and holds, and read the store back.
 */
#include "FakeExchange.h"

#include "EwsXml.h"

#include <QBuffer>
#include <QXmlStreamWriter>

namespace {
// Namespace URIs as QStrings for the writer; the prefixes bound to them are chosen where each
// envelope is written.
const QString kSoap = QString::fromLatin1(EwsNs::Soap);
const QString kM = QString::fromLatin1(EwsNs::Messages);
const QString kT = QString::fromLatin1(EwsNs::Types);
const QString kE = QString::fromLatin1(EwsNs::Errors);

// Only these RequestServerVersion values are accepted; any other value, or no header, gets
// ErrorInvalidServerVersion.
const QStringList kVersions = {
    QStringLiteral("Exchange2007"),      QStringLiteral("Exchange2007_SP1"), QStringLiteral("Exchange2009"),
    QStringLiteral("Exchange2010"),      QStringLiteral("Exchange2010_SP1"), QStringLiteral("Exchange2010_SP2"),
    QStringLiteral("Exchange2012"),      QStringLiteral("Exchange2013"),     QStringLiteral("Exchange2013_SP1"),
    QStringLiteral("Exchange2015"),      QStringLiteral("Exchange2016"),     QStringLiteral("V2015_10_05"),
    QStringLiteral("V2016_01_06"),       QStringLiteral("V2016_04_13"),      QStringLiteral("V2016_07_13"),
    QStringLiteral("V2016_10_10")};

// Pairs a response code with the message text written for it.
struct ErrorText
{
    const char* pszCode;
    const char* pszText;
};
// A code without an entry here uses the code itself as its text (see TextOf).
const ErrorText kTexts[] = {
    {"ErrorItemNotFound", "The specified object was not found in the store."},
    {"ErrorFolderExists", "A folder with the specified name already exists."},
    {"ErrorInvalidIdEmpty", "Id is empty."},
    {"ErrorInvalidIdMalformed", "Id is malformed."},
    {"ErrorAccessDenied", "Access is denied. Check credentials and try again."},
    {"ErrorNonExistentMailbox", "The SMTP address has no mailbox associated with it."},
    {"ErrorImpersonateUserDenied", "The account does not have permission to impersonate the requested user."},
    {"ErrorFolderNotFound", "The specified folder could not be found in the store."},
    {"ErrorNoPublicFolderReplicaAvailable", "There are no public folder servers available."},
    {"ErrorMissingEmailAddress",
     "When making a request as an account that does not have a mailbox, you must specify the mailbox primary SMTP "
     "address for any distinguished folder Ids."},
    {"ErrorMessageDispositionRequired", "MessageDisposition attribute is required."},
    {"ErrorNameResolutionNoResults", "No results were found."},
    {"ErrorNameResolutionMultipleResults", "Multiple results were found."},
    {"ErrorInvalidPropertySet", "Set action is invalid for property."},
};

// Linear search by exact code; an unknown code such as ErrorInvalidRequest comes back unchanged as
// the message text.
QString TextOf(const QString& strCode)
{
    for (const ErrorText& text : kTexts) {
        if (strCode == QLatin1String(text.pszCode))
            return QString::fromLatin1(text.pszText);
    }
    return strCode;
}

// Writes one complete failed response message; an empty strText falls back to TextOf(strCode), so
// callers pass explicit text only for codes that need it.
void ResponseError(QXmlStreamWriter& writer, const QString& strElement, const QString& strCode, const QString& strText)
{
    writer.writeStartElement(kM, strElement);
    writer.writeAttribute(QStringLiteral("ResponseClass"), QStringLiteral("Error"));
    writer.writeTextElement(kM, QStringLiteral("MessageText"), strText.isEmpty() ? TextOf(strCode) : strText);
    writer.writeTextElement(kM, QStringLiteral("ResponseCode"), strCode);
    writer.writeTextElement(kM, QStringLiteral("DescriptiveLinkKey"), QStringLiteral("0"));
    // Item and folder results keep their (empty) container, as Exchange sends it.
    if (strElement == QLatin1String("CreateItemResponseMessage") || strElement == QLatin1String("MoveItemResponseMessage") ||
        strElement == QLatin1String("UpdateItemResponseMessage"))
        writer.writeEmptyElement(kM, QStringLiteral("Items"));
    else if (strElement == QLatin1String("GetFolderResponseMessage") ||
             strElement == QLatin1String("CreateFolderResponseMessage"))
        writer.writeEmptyElement(kM, QStringLiteral("Folders"));
    // Closes the message element itself, unlike StartSuccess, so callers write nothing more for
    // this id.
    writer.writeEndElement();
}

// Opens a response message and leaves it open: the caller writes the payload and the matching end
// element. A class other than Success, such as Warning, also gets MessageText and
// DescriptiveLinkKey around the code.
void StartSuccess(QXmlStreamWriter& writer, const QString& strElement, const QString& strClass = QStringLiteral("Success"),
                  const QString& strCode = QStringLiteral("NoError"))
{
    writer.writeStartElement(kM, strElement);
    writer.writeAttribute(QStringLiteral("ResponseClass"), strClass);
    if (strClass != QLatin1String("Success"))
        writer.writeTextElement(kM, QStringLiteral("MessageText"), TextOf(strCode));
    writer.writeTextElement(kM, QStringLiteral("ResponseCode"), strCode);
    if (strClass != QLatin1String("Success"))
        writer.writeTextElement(kM, QStringLiteral("DescriptiveLinkKey"), QStringLiteral("0"));
}

// Every item is written as t:Message holding only its id and change key, whatever it contains.
void WriteItemId(QXmlStreamWriter& writer, const CFakeExchangeItem& item)
{
    writer.writeStartElement(kT, QStringLiteral("Message"));
    writer.writeStartElement(kT, QStringLiteral("ItemId"));
    writer.writeAttribute(QStringLiteral("Id"), item.strId);
    writer.writeAttribute(QStringLiteral("ChangeKey"), item.strChangeKey);
    writer.writeEndElement();
    writer.writeEndElement();
}

// Builds a whole SOAP document in memory: fnBody writes inside s:Body. Faults pass false and get
// no header; operation replies pass true to carry ServerVersionInfo. The buffer fills as the
// writer runs, so the bytes are complete once writeEndDocument returns.
QByteArray Envelope(const std::function<void(QXmlStreamWriter&)>& fnBody, bool bVersionHeader)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartDocument();
    writer.writeNamespace(kSoap, QStringLiteral("s"));
    writer.writeStartElement(kSoap, QStringLiteral("Envelope"));
    if (bVersionHeader) {
        writer.writeStartElement(kSoap, QStringLiteral("Header"));
        writer.writeNamespace(kT, QStringLiteral("h"));
        writer.writeStartElement(kT, QStringLiteral("ServerVersionInfo"));
        writer.writeAttribute(QStringLiteral("MajorVersion"), QStringLiteral("15"));
        writer.writeAttribute(QStringLiteral("MinorVersion"), QStringLiteral("20"));
        writer.writeAttribute(QStringLiteral("MajorBuildNumber"), QStringLiteral("7452"));
        writer.writeAttribute(QStringLiteral("MinorBuildNumber"), QStringLiteral("31"));
        writer.writeAttribute(QStringLiteral("Version"), QStringLiteral("V2018_01_08"));
        writer.writeEndElement();
        writer.writeEndElement();
    }
    writer.writeStartElement(kSoap, QStringLiteral("Body"));
    fnBody(writer);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return bytes;
}

// Every reply, fault or not, is sent as UTF-8 XML with the given status.
CFakeHttpReply SoapReply(int nStatus, const QByteArray& body)
{
    return CFakeHttpReply::Text(nStatus, "text/xml; charset=utf-8", body);
}

// Builds an HTTP 500 SOAP fault whose faultcode is prefixed a:, bound to the types namespace.
// nBackOffMs of -1 leaves out MessageXml; 0 or more adds a BackOffMilliseconds value, which
// InjectServerBusy relies on.
CFakeHttpReply Fault(const QString& strCode, const QString& strText, int nBackOffMs = -1)
{
    const QString strMessage = strText.isEmpty() ? TextOf(strCode) : strText;
    return SoapReply(500, Envelope(
                              [&](QXmlStreamWriter& writer) {
                                  writer.writeStartElement(kSoap, QStringLiteral("Fault"));
                                  writer.writeStartElement(QStringLiteral("faultcode"));
                                  writer.writeNamespace(kT, QStringLiteral("a"));
                                  writer.writeCharacters(QStringLiteral("a:") + strCode);
                                  writer.writeEndElement();
                                  writer.writeStartElement(QStringLiteral("faultstring"));
                                  writer.writeAttribute(QStringLiteral("http://www.w3.org/XML/1998/namespace"),
                                                        QStringLiteral("lang"), QStringLiteral("en-US"));
                                  writer.writeCharacters(strMessage);
                                  writer.writeEndElement();
                                  writer.writeStartElement(QStringLiteral("detail"));
                                  writer.writeNamespace(kE, QStringLiteral("e"));
                                  writer.writeTextElement(kE, QStringLiteral("ResponseCode"), strCode);
                                  writer.writeTextElement(kE, QStringLiteral("Message"), strMessage);
                                  if (nBackOffMs >= 0) {
                                      writer.writeStartElement(kT, QStringLiteral("MessageXml"));
                                      writer.writeStartElement(kT, QStringLiteral("Value"));
                                      writer.writeAttribute(QStringLiteral("Name"), QStringLiteral("BackOffMilliseconds"));
                                      writer.writeCharacters(QString::number(nBackOffMs));
                                      writer.writeEndElement();
                                      writer.writeEndElement();
                                  }
                                  writer.writeEndElement();
                                  writer.writeEndElement();
                              },
                              false));
}

// Extended property tags come as "0x0E07" or as decimal text.
int ParseTag(const QString& strTag)
{
    // Example: "0x0E07" parses as hex and "3591" as decimal, both to 3591; text that parses
    // neither way gives -1, which matches no tag CreateItem looks for.
    bool bOk = false;
    const int nTag = strTag.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? strTag.mid(2).toInt(&bOk, 16)
                                                                                  : strTag.toInt(&bOk);
    return bOk ? nTag : -1;
}

// A t:DistinguishedFolderId element as a request would carry it.
CEwsXmlElement DistinguishedFolderElement(const QString& strName)
{
    // Lets CreateItem resolve its default drafts folder through the same ResolveFolder path as a
    // folder id sent in the request.
    CEwsXmlElement element;
    element.strNamespace = kT;
    element.strName = QStringLiteral("DistinguishedFolderId");
    element.listAttributes.append({QStringLiteral("Id"), strName});
    return element;
}
} // namespace

// Per-request state that Handle builds and hands to every handler.
struct CFakeExchange::Context
{
    // The authenticated user name lower-cased; an app token shows here as app: followed by the
    // token.
    QString strLogin;
    // Read from m_mapLogins; a name with no entry gets the default false.
    bool bCanImpersonate = false;
    QString strActing; // lower-cased mailbox address, "" when the login has none
    // The message bytes of the request's one MimeContent, decoded before the
    // envelope was parsed (see CutMimeContent).
    std::optional<QByteArray> mime;
    bool bStoreLate = false; // created items wait in m_listLateItems
};

namespace {
// Cuts the text of a request's only MimeContent element out of the envelope
// and decodes it straight from the request bytes: a large message is then
// neither parsed as XML text nor widened to UTF-16, which would make the
// server, not the client, the slow side of an upload.
std::optional<QByteArray> CutMimeContent(QByteArray& body)
{
    // Finds the first occurrence of the name, then looks back for its '<' and forward for the end
    // of its start tag. Example: in <t:MimeContent CharacterSet="UTF-8">QUJD</t:MimeContent> the
    // text starts after the first '>', and the close tag searched for is </t:MimeContent>.
    const qsizetype nTag = body.indexOf("MimeContent");
    const qsizetype nOpen = nTag < 0 ? -1 : body.lastIndexOf('<', nTag);
    const qsizetype nStart = nTag < 0 ? -1 : body.indexOf('>', nTag) + 1;
    // Gives up and leaves the body untouched when the name is absent, no '>' follows, the tag is
    // self-closing, or a space lies between '<' and the name, meaning the match was not the
    // element's own name.
    if (nOpen < 0 || nStart <= 0 || body.at(nStart - 2) == '/' || body.mid(nOpen, nTag - nOpen).contains(' '))
        return std::nullopt;
    // 11 is the length of "MimeContent"; the prefix between '<' and the name is kept so the close
    // tag matches the open one.
    const QByteArray strClose = "</" + body.mid(nOpen + 1, nTag + 11 - nOpen - 1) + '>';
    const qsizetype nEnd = body.indexOf(strClose, nStart);
    // A second MimeContent after the first element means more than one message, which this
    // shortcut does not take; CreateItem then decodes each from the parsed XML.
    if (nEnd < 0 || body.indexOf("MimeContent", nEnd + strClose.size()) >= 0)
        return std::nullopt;
    // fromRawData borrows the body's bytes without copying, so it is only read before the remove
    // below changes them.
    const QByteArray text = QByteArray::fromRawData(body.constData() + nStart, nEnd - nStart);
    // Entity references or markup would need XML decoding, so such text is left for the parser.
    if (text.contains('&') || text.contains('<'))
        return std::nullopt;
    // fromBase64 in its default mode skips characters outside the alphabet, such as line breaks in
    // the encoded text.
    QByteArray mime = QByteArray::fromBase64(text);
    // Only the text is cut, so the envelope still parses, with an empty MimeContent element.
    body.remove(nStart, nEnd - nStart);
    return mime;
}
} // namespace

CFakeExchange::CFakeExchange(CFakeHttpsServer& server)
    : m_server(server)
{
    // The public folder root exists from the start with no parent and no mailbox; SetPublicFolders
    // decides whether requests may reach it.
    m_strPublicRootId = AddFolderLocked(QString(), QStringLiteral("IPM_SUBTREE"), QStringLiteral("Folder"),
                                        QString(), QString());
    // One route serves every EWS operation; Handle reads which one from the SOAP body.
    m_server.AddRoute("POST", QString::fromLatin1(EwsPath), [this](const CFakeHttpRequest& request) {
        CFakeHttpReply reply = Handle(request);
        // When all replies are held, the combined condition turns true only after
        // HoldAllReplies(false) and after any hold Handle set on the reply is over; the shared
        // pointer keeps the flag alive inside the reply.
        if (m_pHoldAll->load()) {
            const std::shared_ptr<std::atomic<bool>> pHoldAll = m_pHoldAll;
            const std::function<bool()> fnHeldBefore = reply.fnHeldUntil;
            reply.fnHeldUntil = [pHoldAll, fnHeldBefore] {
                return !pHoldAll->load() && (!fnHeldBefore || fnHeldBefore());
            };
        }
        return reply;
    });
}

QString CFakeExchange::EwsUrl() const
{
    return m_server.BaseUrl() + QString::fromLatin1(EwsPath);
}

// Ids and change keys draw from one counter, so an id never equals a change key. The counter is
// not atomic: callers hold m_mutex or run in the constructor.
QString CFakeExchange::NewId(const char* pszKind)
{
    // Base64 text like real ids, unique for the server's life.
    return QByteArray(QByteArray(pszKind) + "-" + QByteArray::number(m_nNextId++) + "-fake").toBase64();
}

QString CFakeExchange::NewChangeKey()
{
    return QString::fromLatin1(QByteArray("ck-" + QByteArray::number(m_nNextId++)).toBase64());
}

// Needs m_mutex held, or no other thread yet, as in the constructor. strMailbox is the lower-cased
// owner address, empty for public folders, and CheckAccess decides access by it; the parent id is
// stored without being checked.
QString CFakeExchange::AddFolderLocked(const QString& strParentId, const QString& strDisplayName,
                                       const QString& strElement, const QString& strFolderClass,
                                       const QString& strMailbox)
{
    CFakeExchangeFolder folder;
    folder.strId = NewId("folder");
    folder.strChangeKey = NewChangeKey();
    folder.strParentId = strParentId;
    folder.strDisplayName = strDisplayName;
    folder.strElement = strElement;
    folder.strFolderClass = strFolderClass;
    folder.strMailbox = strMailbox;
    m_mapFolders.insert(folder.strId, folder);
    return folder.strId;
}

// Builds a mailbox tree: a nameless root, Top of Information Store under it, the well-known
// folders under the top, a search folder under the root, and a separate archive root and top. Each
// is registered in mapDistinguished under its DistinguishedFolderId name for ResolveFolder. The
// archive folders always exist; bArchive only decides whether archive names resolve.
void CFakeExchange::AddMailbox(const QString& strAddress, bool bArchive)
{
    QMutexLocker lock(&m_mutex);
    Mailbox mailbox;
    mailbox.strAddress = strAddress;
    mailbox.strDisplayName = strAddress.section(QLatin1Char('@'), 0, 0);
    mailbox.bArchive = bArchive;
    // Mailboxes are keyed by lower-cased address and every folder records that key, so look-ups
    // ignore case.
    const QString strKey = strAddress.toLower();
    const QString strRoot = AddFolderLocked(QString(), QString(), QStringLiteral("Folder"), QString(), strKey);
    const QString strTop = AddFolderLocked(strRoot, QStringLiteral("Top of Information Store"),
                                           QStringLiteral("Folder"), QString(), strKey);
    mailbox.mapDistinguished.insert(QStringLiteral("root"), strRoot);
    mailbox.mapDistinguished.insert(QStringLiteral("msgfolderroot"), strTop);
    const struct
    {
        const char* pszName;
        const char* pszDisplay;
        const char* pszElement;
        const char* pszClass;
    } kFolders[] = {
        {"inbox", "Inbox", "Folder", "IPF.Note"},
        {"drafts", "Drafts", "Folder", "IPF.Note"},
        {"sentitems", "Sent Items", "Folder", "IPF.Note"},
        {"deleteditems", "Deleted Items", "Folder", "IPF.Note"},
        {"outbox", "Outbox", "Folder", "IPF.Note"},
        {"junkemail", "Junk Email", "Folder", "IPF.Note"},
        {"calendar", "Calendar", "CalendarFolder", "IPF.Appointment"},
        {"contacts", "Contacts", "ContactsFolder", "IPF.Contact"},
        {"tasks", "Tasks", "TasksFolder", "IPF.Task"},
        {"notes", "Notes", "Folder", "IPF.StickyNote"},
        {"journal", "Journal", "Folder", "IPF.Journal"},
    };
    for (const auto& folder : kFolders) {
        mailbox.mapDistinguished.insert(
            QString::fromLatin1(folder.pszName),
            AddFolderLocked(strTop, QString::fromLatin1(folder.pszDisplay), QString::fromLatin1(folder.pszElement),
                            QString::fromLatin1(folder.pszClass), strKey));
    }
    const QString strSearch =
        AddFolderLocked(strRoot, QStringLiteral("Finder"), QStringLiteral("SearchFolder"), QString(), strKey);
    mailbox.mapDistinguished.insert(QStringLiteral("searchfolders"), strSearch);
    const QString strArchiveRoot = AddFolderLocked(QString(), QString(), QStringLiteral("Folder"), QString(), strKey);
    const QString strArchiveTop = AddFolderLocked(strArchiveRoot, QStringLiteral("Top of Information Store"),
                                                  QStringLiteral("Folder"), QString(), strKey);
    mailbox.mapDistinguished.insert(QStringLiteral("archiveroot"), strArchiveRoot);
    mailbox.mapDistinguished.insert(QStringLiteral("archivemsgfolderroot"), strArchiveTop);
    // Adding the same address again replaces the mailbox entry, while the folders made for the
    // earlier entry stay in m_mapFolders.
    m_mapMailboxes.insert(strKey, mailbox);
}

void CFakeExchange::AddGroupMailbox(const QString& strAddress, const QStringList& listMembers)
{
    // AddMailbox takes the lock on its own, so it runs before the lock here is taken.
    AddMailbox(strAddress, false);
    QMutexLocker lock(&m_mutex);
    Mailbox& mailbox = m_mapMailboxes[strAddress.toLower()];
    mailbox.bGroup = true;
    // Members are stored lower-cased because CheckAccess compares them with the lower-cased acting
    // address.
    for (const QString& strMember : listMembers)
        mailbox.listMembers.append(strMember.toLower());
}

void CFakeExchange::AddLogin(const QString& strUser, const QString& strPassword, bool bCanImpersonate)
{
    // The server checks the password; here only the impersonation right is recorded, under the
    // lower-cased name Handle looks up.
    m_server.AddUser(strUser, strPassword);
    QMutexLocker lock(&m_mutex);
    m_mapLogins.insert(strUser.toLower(), Login{bCanImpersonate});
}

void CFakeExchange::AddAppToken(const QString& strToken, bool bCanImpersonate)
{
    // The token authenticates as the user app: followed by the token, the key Handle then finds in
    // m_mapLogins. No mailbox has that name, so an app acts for no mailbox until it impersonates
    // one.
    m_server.AddBearerToken(strToken, QStringLiteral("app:") + strToken);
    QMutexLocker lock(&m_mutex);
    m_mapLogins.insert(QStringLiteral("app:") + strToken, Login{bCanImpersonate});
}

void CFakeExchange::SetPublicFolders(bool bEnabled)
{
    QMutexLocker lock(&m_mutex);
    m_bPublicFolders = bEnabled;
}

void CFakeExchange::SetArchive(const QString& strMailbox, bool bEnabled)
{
    QMutexLocker lock(&m_mutex);
    if (Mailbox* pMailbox = FindMailbox(strMailbox))
        pMailbox->bArchive = bEnabled;
}

void CFakeExchange::SetMaxPageSize(int nMaxPageSize)
{
    QMutexLocker lock(&m_mutex);
    // Values below 1 become 1, so a FindFolder page has room for at least one folder.
    m_nMaxPageSize = qMax(1, nMaxPageSize);
}

QString CFakeExchange::AddFolder(const QString& strParentId, const QString& strDisplayName, const QString& strElement,
                                 const QString& strFolderClass)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_mapFolders.constFind(strParentId);
    // An unknown parent gives an empty id and adds nothing; a new folder inherits its parent's
    // mailbox.
    if (it == m_mapFolders.constEnd())
        return QString();
    return AddFolderLocked(strParentId, strDisplayName, strElement, strFolderClass, it->strMailbox);
}

QString CFakeExchange::DistinguishedFolderId(const QString& strMailbox, const QString& strName) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_mapMailboxes.constFind(strMailbox.toLower());
    // Empty for an unknown mailbox or an unregistered name.
    return it == m_mapMailboxes.constEnd() ? QString() : it->mapDistinguished.value(strName);
}

QString CFakeExchange::PublicFoldersRootId() const
{
    QMutexLocker lock(&m_mutex);
    return m_strPublicRootId;
}

std::optional<CFakeExchangeFolder> CFakeExchange::Folder(const QString& strId) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_mapFolders.constFind(strId);
    return it == m_mapFolders.constEnd() ? std::nullopt : std::optional<CFakeExchangeFolder>(*it);
}

QList<CFakeExchangeFolder> CFakeExchange::ChildFolders(const QString& strParentId) const
{
    QMutexLocker lock(&m_mutex);
    QList<CFakeExchangeFolder> listResult;
    for (const CFakeExchangeFolder& folder : m_mapFolders) {
        // An empty parent id returns nothing, so the parentless roots are never listed as children
        // of an empty id.
        if (folder.strParentId == strParentId && !strParentId.isEmpty())
            listResult.append(folder);
    }
    return listResult;
}

std::optional<CFakeExchangeItem> CFakeExchange::Item(const QString& strId) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_mapItems.constFind(strId);
    return it == m_mapItems.constEnd() ? std::nullopt : std::optional<CFakeExchangeItem>(*it);
}

QList<CFakeExchangeItem> CFakeExchange::ItemsIn(const QString& strFolderId) const
{
    QMutexLocker lock(&m_mutex);
    QList<CFakeExchangeItem> listResult;
    // Items held back by InjectLateStore are not in m_mapItems, so they do not show here or in
    // ItemCount until FindItem moves them in.
    for (const CFakeExchangeItem& item : m_mapItems) {
        if (item.strFolderId == strFolderId)
            listResult.append(item);
    }
    return listResult;
}

int CFakeExchange::ItemCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_mapItems.size());
}

// Injections queue in order and Handle uses the first that matches; an empty operation matches any
// request. Each answers nCount requests before it is dropped, and a count of 0 or below still
// answers once, since the decrement happens after the match.
void CFakeExchange::InjectFault(const QString& strOperation, const QString& strCode, const QString& strText, int nCount)
{
    QMutexLocker lock(&m_mutex);
    m_listInjections.append(Injection{strOperation, true, strCode, strText, nCount});
}

// Shares the queue with InjectFault, but answers with HTTP 200 and a ResponseClass Error message
// named after the operation.
void CFakeExchange::InjectResponseError(const QString& strOperation, const QString& strCode, const QString& strText,
                                        int nCount)
{
    QMutexLocker lock(&m_mutex);
    m_listInjections.append(Injection{strOperation, false, strCode, strText, nCount});
}

// A fault with a back-off hint; the hint rides in the Injection's last field and ends up as
// BackOffMilliseconds in the fault detail.
void CFakeExchange::InjectServerBusy(const QString& strOperation, int nBackOffMs, int nCount)
{
    QMutexLocker lock(&m_mutex);
    m_listInjections.append(Injection{strOperation, true, QStringLiteral("ErrorServerBusy"),
                                      QStringLiteral("The server cannot service this request right now. Try again later."),
                                      nCount, nBackOffMs});
}

// The handler still runs and changes the store; only the reply sent back is replaced, so the
// client sees a different answer for work that did happen.
void CFakeExchange::InjectLostReply(const QString& strOperation, const CFakeHttpReply& reply, int nCount)
{
    QMutexLocker lock(&m_mutex);
    m_listLostReplies.append(LostReply{strOperation, reply, nCount});
}

void CFakeExchange::HoldReplies(const QString& strOperation, int nCount)
{
    QMutexLocker lock(&m_mutex);
    // Matching requests decrement one shared counter and each held reply waits until it reaches 0.
    // Example: with nCount 3 the first two replies wait, and the third request releases all three
    // together.
    m_listHeldReplies.append(HeldReplies{strOperation, std::make_shared<std::atomic<int>>(nCount)});
}

void CFakeExchange::InjectLateStore(const CFakeHttpReply& reply, int nCount)
{
    QMutexLocker lock(&m_mutex);
    // Replaces any earlier late store. While nCount lasts, CreateItem keeps new items aside in
    // m_listLateItems and the client gets reply instead of the handler's answer.
    m_lateStore = LostReply{QStringLiteral("CreateItem"), reply, nCount};
}

void CFakeExchange::HoldAllReplies(bool bHold)
{
    // No lock is taken: the flag is atomic and read by the route lambda for each reply.
    m_pHoldAll->store(bHold);
}

void CFakeExchange::SetOperationHook(std::function<void(const QString& strOperation)> fnHook)
{
    QMutexLocker lock(&m_mutex);
    // The hook runs inside Handle with m_mutex held, so it must not call methods of this class
    // that take the lock.
    m_fnOperationHook = std::move(fnHook);
}

void CFakeExchange::FailResolveNamesEntry(const QString& strEntry, const QString& strCode, const QString& strText)
{
    QMutexLocker lock(&m_mutex);
    // Keyed lower-cased to match how ResolveNames lowers the entry; the pair becomes the response
    // code and text.
    m_mapFailingEntries.insert(strEntry.toLower(), {strCode, strText});
}

int CFakeExchange::OperationCount(const QString& strOperation) const
{
    QMutexLocker lock(&m_mutex);
    // Counts every parsed envelope by operation name, including those answered by injections or
    // refused for version or impersonation; requests that fail to parse are not counted.
    return m_mapOperationCounts.value(strOperation);
}

CFakeExchange::Mailbox* CFakeExchange::FindMailbox(const QString& strAddress)
{
    // The caller holds m_mutex; the returned pointer points into the map and is only valid until
    // the map changes.
    const auto it = m_mapMailboxes.find(strAddress.toLower());
    return it == m_mapMailboxes.end() ? nullptr : &it.value();
}

CFakeHttpReply CFakeExchange::Handle(const CFakeHttpRequest& request)
{
    // The body is copied because CutMimeContent cuts the message text out of it before parsing.
    QByteArray body = request.body;
    std::optional<QByteArray> mime = CutMimeContent(body);
    CEwsXmlElement envelope;
    QString strParseError;
    // Unparseable XML or a root other than s:Envelope is a schema fault, returned before any
    // operation is counted.
    if (!CEwsXmlElement::Parse(body, envelope, strParseError) || !envelope.Is(EwsNs::Soap, "Envelope"))
        return Fault(QStringLiteral("ErrorSchemaValidation"),
                     QStringLiteral("The request failed schema validation: ") + strParseError);
    const CEwsXmlElement* pHeader = envelope.Child(EwsNs::Soap, "Header");
    const CEwsXmlElement* pBody = envelope.Child(EwsNs::Soap, "Body");
    // The SOAP body must hold exactly one operation element.
    if (!pBody || pBody->listChildren.size() != 1)
        return Fault(QStringLiteral("ErrorSchemaValidation"), QStringLiteral("The request failed schema validation."));
    const CEwsXmlElement& operation = pBody->listChildren.first();

    // From here on the whole request, handlers included, runs under the lock, so concurrent
    // requests are served one at a time.
    QMutexLocker lock(&m_mutex);
    m_mapOperationCounts[operation.strName] += 1;
    if (m_fnOperationHook)
        m_fnOperationHook(operation.strName);
    // The first matching injection answers instead of the handler; a copy is kept because removeAt
    // destroys the entry. Example: with nCount 2 the entry answers two requests, is removed on the
    // second, and the third reaches the handler.
    for (int i = 0; i < m_listInjections.size(); ++i) {
        Injection& injection = m_listInjections[i];
        if (!injection.strOperation.isEmpty() && injection.strOperation != operation.strName)
            continue;
        const Injection copy = injection;
        if (--injection.nCount <= 0)
            m_listInjections.removeAt(i);
        if (copy.bFault)
            return Fault(copy.strCode, copy.strText, copy.nBackOffMs);
        // The elements are named after the operation, e.g. CreateItem gives CreateItemResponse
        // holding a CreateItemResponseMessage.
        return SoapReply(200, Envelope(
                                  [&](QXmlStreamWriter& writer) {
                                      writer.writeNamespace(kM, QStringLiteral("m"));
                                      writer.writeNamespace(kT, QStringLiteral("t"));
                                      writer.writeStartElement(kM, operation.strName + QStringLiteral("Response"));
                                      writer.writeStartElement(kM, QStringLiteral("ResponseMessages"));
                                      ResponseError(writer, operation.strName + QStringLiteral("ResponseMessage"),
                                                    copy.strCode, copy.strText);
                                      writer.writeEndElement();
                                      writer.writeEndElement();
                                  },
                                  true));
    }

    // SOAP header: the version is required; impersonation needs the right.
    const CEwsXmlElement* pVersion = pHeader ? pHeader->Child(EwsNs::Types, "RequestServerVersion") : nullptr;
    // Checked after injections, so an injected answer wins even over a missing version header.
    if (!pVersion || !kVersions.contains(pVersion->Attribute("Version")))
        return Fault(QStringLiteral("ErrorInvalidServerVersion"), QStringLiteral("The specified server version is invalid."));
    Context context;
    context.mime = std::move(mime);
    // strUser comes from the server's authentication; a login whose name is also a mailbox acts
    // for that mailbox unless it impersonates another.
    context.strLogin = request.strUser.toLower();
    context.bCanImpersonate = m_mapLogins.value(context.strLogin).bCanImpersonate;
    if (FindMailbox(context.strLogin))
        context.strActing = context.strLogin;
    const CEwsXmlElement* pImpersonation = pHeader ? pHeader->Child(EwsNs::Types, "ExchangeImpersonation") : nullptr;
    // An unknown or missing target is ErrorNonExistentMailbox; a login naming its own mailbox
    // passes without the right, while another mailbox needs the right and must not be a group.
    if (pImpersonation) {
        const CEwsXmlElement* pSid = pImpersonation->Child(EwsNs::Types, "ConnectingSID");
        const QString strTarget = pSid ? pSid->ChildText(EwsNs::Types, "SmtpAddress").trimmed().toLower() : QString();
        const Mailbox* pTarget = FindMailbox(strTarget);
        if (!pTarget)
            return Fault(QStringLiteral("ErrorNonExistentMailbox"), QString());
        if (strTarget != context.strLogin && (!context.bCanImpersonate || pTarget->bGroup))
            return Fault(QStringLiteral("ErrorImpersonateUserDenied"), QString());
        context.strActing = strTarget;
    }
    // Decided before the handler runs so CreateItem can park its items; the canned reply then
    // replaces whatever the handler wrote, and nCount drops by one per such request.
    context.bStoreLate = m_lateStore.nCount > 0 && operation.strName == m_lateStore.strOperation;
    CFakeHttpReply reply = HandleOperation(context, operation);
    if (context.bStoreLate) {
        --m_lateStore.nCount;
        reply = m_lateStore.reply;
    }
    // Only the first matching lost reply is used, and it also replaces a late-store reply.
    for (int i = 0; i < m_listLostReplies.size(); ++i) {
        if (m_listLostReplies[i].strOperation != operation.strName)
            continue;
        reply = m_listLostReplies[i].reply;
        if (--m_listLostReplies[i].nCount <= 0)
            m_listLostReplies.removeAt(i);
        break;
    }
    // Applies to whatever reply was chosen above and replaces any hold that reply already carried;
    // the route adds the HoldAllReplies condition afterwards.
    for (int i = 0; i < m_listHeldReplies.size(); ++i) {
        if (m_listHeldReplies[i].strOperation != operation.strName)
            continue;
        const std::shared_ptr<std::atomic<int>> pMissing = m_listHeldReplies[i].pMissing;
        if (--*pMissing <= 0)
            m_listHeldReplies.removeAt(i);
        reply.fnHeldUntil = [pMissing] { return pMissing->load() <= 0; };
        break;
    }
    return reply;
}

CFakeHttpReply CFakeExchange::HandleOperation(Context& context, const CEwsXmlElement& operation)
{
    using Handler = void (CFakeExchange::*)(Context&, const CEwsXmlElement&, QXmlStreamWriter&);
    // Operations are dispatched by local name and only in the messages namespace; anything else
    // gets an ErrorInvalidRequest fault.
    static const QMap<QString, Handler> mapHandlers = {
        {QStringLiteral("GetFolder"), &CFakeExchange::GetFolder},
        {QStringLiteral("FindFolder"), &CFakeExchange::FindFolder},
        {QStringLiteral("CreateFolder"), &CFakeExchange::CreateFolder},
        {QStringLiteral("CreateItem"), &CFakeExchange::CreateItem},
        {QStringLiteral("MoveItem"), &CFakeExchange::MoveItem},
        {QStringLiteral("UpdateItem"), &CFakeExchange::UpdateItem},
        {QStringLiteral("DeleteItem"), &CFakeExchange::DeleteItem},
        {QStringLiteral("ResolveNames"), &CFakeExchange::ResolveNames},
        {QStringLiteral("FindItem"), &CFakeExchange::FindItem},
    };
    const Handler handler = operation.strNamespace == kM ? mapHandlers.value(operation.strName) : nullptr;
    if (!handler)
        return Fault(QStringLiteral("ErrorInvalidRequest"), QStringLiteral("The request is invalid."));
    // The handler writes its response messages into ResponseMessages, in request order, while this
    // builds the enclosing elements.
    return SoapReply(200, Envelope(
                              [&](QXmlStreamWriter& writer) {
                                  writer.writeNamespace(kM, QStringLiteral("m"));
                                  writer.writeNamespace(kT, QStringLiteral("t"));
                                  writer.writeStartElement(kM, operation.strName + QStringLiteral("Response"));
                                  writer.writeStartElement(kM, QStringLiteral("ResponseMessages"));
                                  (this->*handler)(context, operation, writer);
                                  writer.writeEndElement();
                                  writer.writeEndElement();
                              },
                              true));
}

// An empty result means the acting mailbox may use strMailbox. An empty mailbox stands for a
// public folder, which needs public folders enabled and some acting mailbox; otherwise the acting
// mailbox must be the owner or a member of a group owner. strText is only cleared, so callers fall
// back to the table text.
QString CFakeExchange::CheckAccess(Context& context, const QString& strMailbox, QString& strText)
{
    strText.clear();
    if (strMailbox.isEmpty()) {
        if (!m_bPublicFolders)
            return QStringLiteral("ErrorNoPublicFolderReplicaAvailable");
        return context.strActing.isEmpty() ? QStringLiteral("ErrorAccessDenied") : QString();
    }
    const Mailbox* pMailbox = FindMailbox(strMailbox);
    if (!pMailbox)
        return QStringLiteral("ErrorNonExistentMailbox");
    // strActing is already lower-cased; the addresses passed in come from lower-cased folder
    // records or request text lowered by the caller.
    if (context.strActing == strMailbox.toLower())
        return QString();
    if (pMailbox->bGroup && pMailbox->listMembers.contains(context.strActing))
        return QString();
    return QStringLiteral("ErrorAccessDenied");
}

QString CFakeExchange::ResolveFolder(Context& context, const CEwsXmlElement& folderId, QString& strFolderId,
                                     QString& strText)
{
    strText.clear();
    if (folderId.Is(EwsNs::Types, "FolderId")) {
        const QString strId = folderId.Attribute("Id");
        if (strId.isEmpty())
            return QStringLiteral("ErrorInvalidIdEmpty");
        if (QByteArray::fromBase64Encoding(strId.toLatin1(), QByteArray::AbortOnBase64DecodingErrors).decodingStatus !=
            QByteArray::Base64DecodingStatus::Ok)
            return QStringLiteral("ErrorInvalidIdMalformed");
        const auto it = m_mapFolders.constFind(strId);
        if (it == m_mapFolders.constEnd())
            return QStringLiteral("ErrorItemNotFound");
        const QString strCode = CheckAccess(context, it->strMailbox, strText);
        if (!strCode.isEmpty())
            return strCode;
        strFolderId = strId;
        return QString();
    }
    if (folderId.Is(EwsNs::Types, "DistinguishedFolderId")) {
        const QString strName = folderId.Attribute("Id");
        // publicfoldersroot needs no Mailbox element; strFolderId is set before the acting mailbox
        // is checked.
        if (strName == QLatin1String("publicfoldersroot")) {
            if (!m_bPublicFolders)
                return QStringLiteral("ErrorNoPublicFolderReplicaAvailable");
            strFolderId = m_strPublicRootId;
            return context.strActing.isEmpty() ? QStringLiteral("ErrorAccessDenied") : QString();
        }
        // Without a Mailbox element the name refers to the acting mailbox, so a login with no
        // mailbox of its own gets ErrorMissingEmailAddress.
        QString strMailbox = context.strActing;
        if (const CEwsXmlElement* pMailbox = folderId.Child(EwsNs::Types, "Mailbox"))
            strMailbox = pMailbox->ChildText(EwsNs::Types, "EmailAddress").trimmed().toLower();
        if (strMailbox.isEmpty())
            return QStringLiteral("ErrorMissingEmailAddress");
        const QString strCode = CheckAccess(context, strMailbox, strText);
        if (!strCode.isEmpty())
            return strCode;
        // CheckAccess has just found this mailbox, so the pointer is not null.
        const Mailbox* pMailbox = FindMailbox(strMailbox);
        // Names starting with archive resolve only while the mailbox has an archive, even though
        // its archive folders exist.
        if (strName.startsWith(QStringLiteral("archive")) && !pMailbox->bArchive)
            return QStringLiteral("ErrorFolderNotFound");
        strFolderId = pMailbox->mapDistinguished.value(strName);
        return strFolderId.isEmpty() ? QStringLiteral("ErrorFolderNotFound") : QString();
    }
    // Any other element kind is answered as a malformed id.
    return QStringLiteral("ErrorInvalidIdMalformed");
}

void CFakeExchange::GetFolder(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer)
{
    const CEwsXmlElement* pIds = operation.Child(EwsNs::Messages, "FolderIds");
    const QString strElement = QStringLiteral("GetFolderResponseMessage");
    // No FolderIds element gives an empty response list rather than an error.
    for (const CEwsXmlElement& id : pIds ? pIds->listChildren : QList<CEwsXmlElement>()) {
        QString strFolderId, strText;
        const QString strCode = ResolveFolder(context, id, strFolderId, strText);
        if (!strCode.isEmpty()) {
            ResponseError(writer, strElement, strCode, strText);
            continue;
        }
        const CFakeExchangeFolder& folder = m_mapFolders[strFolderId];
        StartSuccess(writer, strElement);
        writer.writeStartElement(kM, QStringLiteral("Folders"));
        // The stored element name, such as Folder or CalendarFolder, is echoed as the folder's
        // type.
        writer.writeStartElement(kT, folder.strElement);
        writer.writeStartElement(kT, QStringLiteral("FolderId"));
        writer.writeAttribute(QStringLiteral("Id"), folder.strId);
        writer.writeAttribute(QStringLiteral("ChangeKey"), folder.strChangeKey);
        writer.writeEndElement();
        writer.writeTextElement(kT, QStringLiteral("DisplayName"), folder.strDisplayName);
        writer.writeEndElement();
        writer.writeEndElement();
        writer.writeEndElement();
    }
}

void CFakeExchange::FindFolder(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer)
{
    const QString strElement = QStringLiteral("FindFolderResponseMessage");
    const CEwsXmlElement* pParents = operation.Child(EwsNs::Messages, "ParentFolderIds");
    // A missing or empty parent list gives one ErrorInvalidIdEmpty message, not one per parent.
    if (!pParents || pParents->listChildren.isEmpty()) {
        ResponseError(writer, strElement, QStringLiteral("ErrorInvalidIdEmpty"), QString());
        return;
    }
    // Deep traversal or no Traversal attribute fails the whole request with one message.
    if (operation.Attribute("Traversal") != QLatin1String("Shallow")) {
        ResponseError(writer, strElement, QStringLiteral("ErrorInvalidRequest"), QStringLiteral("Only shallow traversal is served."));
        return;
    }
    // The same paging applies to every parent. nMax is the smaller of the server page size and
    // MaxEntriesReturned, at least 1; a missing or non-numeric Offset counts as 0.
    int nOffset = 0;
    int nMax = m_nMaxPageSize;
    if (const CEwsXmlElement* pView = operation.Child(EwsNs::Messages, "IndexedPageFolderView")) {
        nOffset = pView->Attribute("Offset").toInt();
        if (pView->HasAttribute("MaxEntriesReturned"))
            nMax = qMin(nMax, qMax(1, pView->Attribute("MaxEntriesReturned").toInt()));
    }
    for (const CEwsXmlElement& parent : pParents->listChildren) {
        QString strFolderId, strText;
        const QString strCode = ResolveFolder(context, parent, strFolderId, strText);
        if (!strCode.isEmpty()) {
            ResponseError(writer, strElement, strCode, strText);
            continue;
        }
        // Children come in m_mapFolders' order, sorted by id, so pages stay consistent while no
        // folder is added.
        QList<const CFakeExchangeFolder*> listChildren;
        for (const CFakeExchangeFolder& folder : m_mapFolders) {
            if (folder.strParentId == strFolderId)
                listChildren.append(&folder);
        }
        const int nTotal = int(listChildren.size());
        // Example: 5 children, offset 4, page 3: nEnd is 5, one folder is written,
        // IndexedPagingOffset is 5 and IncludesLastItemInRange true. With offset 7, nEnd is 5,
        // nothing is written and IndexedPagingOffset stays 7.
        const int nEnd = qMin(nTotal, nOffset + nMax);
        StartSuccess(writer, strElement);
        writer.writeStartElement(kM, QStringLiteral("RootFolder"));
        writer.writeAttribute(QStringLiteral("IndexedPagingOffset"), QString::number(qMax(nEnd, nOffset)));
        writer.writeAttribute(QStringLiteral("TotalItemsInView"), QString::number(nTotal));
        writer.writeAttribute(QStringLiteral("IncludesLastItemInRange"), nEnd >= nTotal ? QStringLiteral("true") : QStringLiteral("false"));
        writer.writeStartElement(kT, QStringLiteral("Folders"));
        for (int i = nOffset; i < nEnd; ++i) {
            writer.writeStartElement(kT, listChildren[i]->strElement);
            writer.writeStartElement(kT, QStringLiteral("FolderId"));
            writer.writeAttribute(QStringLiteral("Id"), listChildren[i]->strId);
            writer.writeAttribute(QStringLiteral("ChangeKey"), listChildren[i]->strChangeKey);
            writer.writeEndElement();
            writer.writeTextElement(kT, QStringLiteral("DisplayName"), listChildren[i]->strDisplayName);
            writer.writeEndElement();
        }
        writer.writeEndElement();
        writer.writeEndElement();
        writer.writeEndElement();
    }
}

void CFakeExchange::CreateFolder(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer)
{
    const QString strElement = QStringLiteral("CreateFolderResponseMessage");
    const CEwsXmlElement* pParent = operation.Child(EwsNs::Messages, "ParentFolderId");
    const CEwsXmlElement* pFolders = operation.Child(EwsNs::Messages, "Folders");
    QString strParentId, strText;
    // The parent is resolved once; if that fails, every requested folder gets the same error.
    const QString strCode = pParent && !pParent->listChildren.isEmpty()
                                ? ResolveFolder(context, pParent->listChildren.first(), strParentId, strText)
                                : QStringLiteral("ErrorInvalidIdEmpty");
    for (const CEwsXmlElement& folder : pFolders ? pFolders->listChildren : QList<CEwsXmlElement>()) {
        if (!strCode.isEmpty()) {
            ResponseError(writer, strElement, strCode, strText);
            continue;
        }
        const QString strName = folder.ChildText(EwsNs::Types, "DisplayName");
        bool bExists = false;
        // A sibling whose name differs only in letter case already counts as a clash.
        for (const CFakeExchangeFolder& other : m_mapFolders) {
            if (other.strParentId == strParentId && other.strDisplayName.compare(strName, Qt::CaseInsensitive) == 0)
                bExists = true;
        }
        // A clash reports ErrorFolderExists with table text; an empty name reports
        // ErrorInvalidFolderName with its own text, since that code has no table entry.
        if (bExists || strName.isEmpty()) {
            ResponseError(writer, strElement,
                          bExists ? QStringLiteral("ErrorFolderExists") : QStringLiteral("ErrorInvalidFolderName"),
                          bExists ? QString() : QStringLiteral("The folder name is invalid."));
            continue;
        }
        // The request's element name becomes the stored type and the mailbox is inherited from the
        // parent; folders created earlier in the same request count in the clash check of later
        // ones.
        const QString strId = AddFolderLocked(strParentId, strName, folder.strName,
                                              folder.ChildText(EwsNs::Types, "FolderClass"),
                                              m_mapFolders[strParentId].strMailbox);
        StartSuccess(writer, strElement);
        writer.writeStartElement(kM, QStringLiteral("Folders"));
        writer.writeStartElement(kT, folder.strName);
        writer.writeStartElement(kT, QStringLiteral("FolderId"));
        writer.writeAttribute(QStringLiteral("Id"), strId);
        writer.writeAttribute(QStringLiteral("ChangeKey"), m_mapFolders[strId].strChangeKey);
        writer.writeEndElement();
        writer.writeEndElement();
        writer.writeEndElement();
        writer.writeEndElement();
    }
}

void CFakeExchange::CreateItem(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer)
{
    const QString strElement = QStringLiteral("CreateItemResponseMessage");
    const CEwsXmlElement* pItems = operation.Child(EwsNs::Messages, "Items");
    const QString strDisposition = operation.Attribute("MessageDisposition");
    const CEwsXmlElement* pSaved = operation.Child(EwsNs::Messages, "SavedItemFolderId");
    QString strFolderId, strText;
    QString strCode;
    // Only SaveOnly is served: no disposition is ErrorMessageDispositionRequired and any other
    // value ErrorInvalidRequest. Without SavedItemFolderId the item goes to the acting mailbox's
    // drafts.
    if (strDisposition.isEmpty())
        strCode = QStringLiteral("ErrorMessageDispositionRequired");
    else if (strDisposition != QLatin1String("SaveOnly"))
        strCode = QStringLiteral("ErrorInvalidRequest");
    else if (pSaved && !pSaved->listChildren.isEmpty())
        strCode = ResolveFolder(context, pSaved->listChildren.first(), strFolderId, strText);
    else
        strCode = ResolveFolder(context, DistinguishedFolderElement(QStringLiteral("drafts")), strFolderId, strText);
    // A disposition or folder error repeats for every item of the request.
    for (const CEwsXmlElement& message : pItems ? pItems->listChildren : QList<CEwsXmlElement>()) {
        if (!strCode.isEmpty()) {
            ResponseError(writer, strElement, strCode, strText);
            continue;
        }
        CFakeExchangeItem item;
        item.strId = NewId("item");
        item.strChangeKey = NewChangeKey();
        item.strFolderId = strFolderId;
        item.nMessageFlags = 0x0008; // a saved message is unsent (a draft) unless its flags say otherwise
        // When CutMimeContent found the request's only MimeContent, its decoded bytes are used;
        // otherwise the element text is decoded here.
        item.mime = context.mime ? *context.mime
                                 : QByteArray::fromBase64(message.ChildText(EwsNs::Types, "MimeContent").toLatin1());
        // Named properties are stored by name for FindItem's restriction; tag 0x0E07 replaces the
        // default flags and 0x0E06 sets the delivery time, both taken as given.
        for (const CEwsXmlElement* pProperty : message.Children(EwsNs::Types, "ExtendedProperty")) {
            const CEwsXmlElement* pUri = pProperty->Child(EwsNs::Types, "ExtendedFieldURI");
            if (pUri && pUri->HasAttribute("PropertyName"))
                item.mapNamedProperties.insert(pUri->Attribute("PropertyName"), pProperty->ChildText(EwsNs::Types, "Value"));
            const int nTag = pUri ? ParseTag(pUri->Attribute("PropertyTag")) : -1;
            const QString strValue = pProperty->ChildText(EwsNs::Types, "Value");
            if (nTag == 0x0E07) {
                item.nMessageFlags = strValue.toInt();
            } else if (nTag == 0x0E06) {
                item.strDeliveryTime = strValue;
            }
        }
        // The read state starts from flag bit 0x0001, an explicit IsRead wins, and the flags are
        // rewritten to agree. Example: flags 1 with IsRead false become 0; flags 8 with no IsRead
        // stay 8 and unread.
        item.bIsRead = (item.nMessageFlags & 0x0001) != 0;
        if (message.Child(EwsNs::Types, "IsRead"))
            item.bIsRead = message.ChildText(EwsNs::Types, "IsRead") == QLatin1String("true");
        item.nMessageFlags = item.bIsRead ? (item.nMessageFlags | 0x0001) : (item.nMessageFlags & ~0x0001);
        // A late item stays out of the store until FindItem moves it in; the id written for it is
        // then replaced by the late-store reply in Handle.
        if (context.bStoreLate)
            m_listLateItems.append(item);
        else
            m_mapItems.insert(item.strId, item);
        StartSuccess(writer, strElement);
        writer.writeStartElement(kM, QStringLiteral("Items"));
        WriteItemId(writer, item);
        writer.writeEndElement();
        writer.writeEndElement();
    }
}

void CFakeExchange::MoveItem(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer)
{
    const QString strElement = QStringLiteral("MoveItemResponseMessage");
    const CEwsXmlElement* pTo = operation.Child(EwsNs::Messages, "ToFolderId");
    const CEwsXmlElement* pIds = operation.Child(EwsNs::Messages, "ItemIds");
    QString strFolderId, strText;
    const QString strFolderCode = pTo && !pTo->listChildren.isEmpty()
                                      ? ResolveFolder(context, pTo->listChildren.first(), strFolderId, strText)
                                      : QStringLiteral("ErrorInvalidIdEmpty");
    // Only t:ItemId children are read; other id kinds get no response message.
    for (const CEwsXmlElement* pId : pIds ? pIds->Children(EwsNs::Types, "ItemId") : QList<const CEwsXmlElement*>()) {
        if (!strFolderCode.isEmpty()) {
            ResponseError(writer, strElement, strFolderCode, strText);
            continue;
        }
        const QString strId = pId->Attribute("Id");
        auto it = m_mapItems.find(strId);
        // Access is checked on the mailbox of the item's current folder; the target folder was
        // checked when it was resolved.
        QString strCode = strId.isEmpty() ? QStringLiteral("ErrorInvalidIdEmpty")
                          : it == m_mapItems.end() ? QStringLiteral("ErrorItemNotFound")
                                                   : CheckAccess(context, m_mapFolders[it->strFolderId].strMailbox, strText);
        if (!strCode.isEmpty()) {
            ResponseError(writer, strElement, strCode, strText);
            continue;
        }
        // A moved item gets a new id, like in a real store.
        CFakeExchangeItem item = it.value();
        // The old id is erased, so later requests naming it get ErrorItemNotFound.
        m_mapItems.erase(it);
        item.strId = NewId("item");
        item.strChangeKey = NewChangeKey();
        item.strFolderId = strFolderId;
        m_mapItems.insert(item.strId, item);
        StartSuccess(writer, strElement);
        writer.writeStartElement(kM, QStringLiteral("Items"));
        WriteItemId(writer, item);
        writer.writeEndElement();
        writer.writeEndElement();
    }
}

void CFakeExchange::UpdateItem(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer)
{
    const QString strElement = QStringLiteral("UpdateItemResponseMessage");
    const CEwsXmlElement* pChanges = operation.Child(EwsNs::Messages, "ItemChanges");
    for (const CEwsXmlElement* pChange :
         pChanges ? pChanges->Children(EwsNs::Types, "ItemChange") : QList<const CEwsXmlElement*>()) {
        const CEwsXmlElement* pId = pChange->Child(EwsNs::Types, "ItemId");
        const QString strId = pId ? pId->Attribute("Id") : QString();
        auto it = m_mapItems.find(strId);
        QString strText;
        QString strCode = strId.isEmpty() ? QStringLiteral("ErrorInvalidIdEmpty")
                          : it == m_mapItems.end() ? QStringLiteral("ErrorItemNotFound")
                                                   : CheckAccess(context, m_mapFolders[it->strFolderId].strMailbox, strText);
        const CEwsXmlElement* pUpdates = pChange->Child(EwsNs::Types, "Updates");
        if (strCode.isEmpty()) {
            // Only SetItemField on message:IsRead is modelled; any other update stops with
            // ErrorInvalidPropertySet, and updates applied before it stay applied while only the
            // error is reported.
            for (const CEwsXmlElement* pSet :
                 pUpdates ? pUpdates->Children(EwsNs::Types, "SetItemField") : QList<const CEwsXmlElement*>()) {
                const CEwsXmlElement* pField = pSet->Child(EwsNs::Types, "FieldURI");
                const CEwsXmlElement* pMessage = pSet->Child(EwsNs::Types, "Message");
                if (!pField || pField->Attribute("FieldURI") != QLatin1String("message:IsRead") || !pMessage) {
                    strCode = QStringLiteral("ErrorInvalidPropertySet");
                    break;
                }
                it->bIsRead = pMessage->ChildText(EwsNs::Types, "IsRead") == QLatin1String("true");
                it->nMessageFlags = it->bIsRead ? (it->nMessageFlags | 0x0001) : (it->nMessageFlags & ~0x0001);
                // Each applied update gives a new change key, so two IsRead sets in one change
                // advance it twice.
                it->strChangeKey = NewChangeKey();
            }
        }
        if (!strCode.isEmpty()) {
            ResponseError(writer, strElement, strCode, strText);
            continue;
        }
        StartSuccess(writer, strElement);
        writer.writeStartElement(kM, QStringLiteral("Items"));
        WriteItemId(writer, it.value());
        writer.writeEndElement();
        // A successful update always reports zero conflicts.
        writer.writeStartElement(kM, QStringLiteral("ConflictResults"));
        writer.writeTextElement(kT, QStringLiteral("Count"), QStringLiteral("0"));
        writer.writeEndElement();
        writer.writeEndElement();
    }
}

void CFakeExchange::DeleteItem(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer)
{
    const QString strElement = QStringLiteral("DeleteItemResponseMessage");
    const CEwsXmlElement* pIds = operation.Child(EwsNs::Messages, "ItemIds");
    const QString strType = operation.Attribute("DeleteType");
    // Only the hard delete is modelled; the other kinds would keep a copy.
    const QString strTypeCode = strType == QLatin1String("HardDelete") ? QString() : QStringLiteral("ErrorInvalidRequest");
    for (const CEwsXmlElement* pId : pIds ? pIds->Children(EwsNs::Types, "ItemId") : QList<const CEwsXmlElement*>()) {
        const QString strId = pId->Attribute("Id");
        auto it = m_mapItems.find(strId);
        QString strText;
        // The delete type is checked first, so a soft delete reports ErrorInvalidRequest even for
        // empty or unknown ids.
        const QString strCode = !strTypeCode.isEmpty()      ? strTypeCode
                                : strId.isEmpty()           ? QStringLiteral("ErrorInvalidIdEmpty")
                                : it == m_mapItems.end()    ? QStringLiteral("ErrorItemNotFound")
                                                            : CheckAccess(context, m_mapFolders[it->strFolderId].strMailbox, strText);
        if (!strCode.isEmpty()) {
            ResponseError(writer, strElement, strCode, strText);
            continue;
        }
        m_mapItems.erase(it);
        StartSuccess(writer, strElement);
        // A successful delete message carries only its class and code.
        writer.writeEndElement();
    }
}

void CFakeExchange::ResolveNames(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer)
{
    Q_UNUSED(context);
    const QString strElement = QStringLiteral("ResolveNamesResponseMessage");
    QString strEntry = operation.ChildText(EwsNs::Messages, "UnresolvedEntry").trimmed().toLower();
    // A configured failure for the exact lower-cased entry, prefix included, answers before any
    // search.
    if (const auto it = m_mapFailingEntries.constFind(strEntry); it != m_mapFailingEntries.constEnd()) {
        ResponseError(writer, strElement, it->first, it->second);
        return;
    }
    const bool bSmtp = strEntry.startsWith(QStringLiteral("smtp:"));
    if (bSmtp)
        strEntry = strEntry.mid(5);
    QList<const Mailbox*> listFound;
    // Matches follow m_mapMailboxes' order, sorted by lower-cased address.
    for (const Mailbox& mailbox : m_mapMailboxes) {
        const QString strAddress = mailbox.strAddress.toLower();
        if (bSmtp ? strAddress.startsWith(strEntry)
                  : (strAddress.contains(strEntry) || mailbox.strDisplayName.toLower().contains(strEntry)))
            listFound.append(&mailbox);
    }
    // Like Exchange, at most 100 resolutions.
    const int nShown = int(qMin<qsizetype>(listFound.size(), 100));
    // No match is an error; several matches give ResponseClass Warning with
    // ErrorNameResolutionMultipleResults, yet the resolutions are still written.
    if (listFound.isEmpty()) {
        ResponseError(writer, strElement, QStringLiteral("ErrorNameResolutionNoResults"), QString());
        return;
    }
    if (listFound.size() > 1)
        StartSuccess(writer, strElement, QStringLiteral("Warning"), QStringLiteral("ErrorNameResolutionMultipleResults"));
    else
        StartSuccess(writer, strElement);
    writer.writeStartElement(kM, QStringLiteral("ResolutionSet"));
    // TotalItemsInView counts only the shown resolutions, and IncludesLastItemInRange turns false
    // once more than 100 matched.
    writer.writeAttribute(QStringLiteral("TotalItemsInView"), QString::number(nShown));
    writer.writeAttribute(QStringLiteral("IncludesLastItemInRange"), nShown == listFound.size() ? QStringLiteral("true") : QStringLiteral("false"));
    for (int i = 0; i < nShown; ++i) {
        const Mailbox& mailbox = *listFound[i];
        writer.writeStartElement(kT, QStringLiteral("Resolution"));
        writer.writeStartElement(kT, QStringLiteral("Mailbox"));
        writer.writeTextElement(kT, QStringLiteral("Name"), mailbox.strDisplayName);
        writer.writeTextElement(kT, QStringLiteral("EmailAddress"), mailbox.strAddress);
        writer.writeTextElement(kT, QStringLiteral("RoutingType"), QStringLiteral("SMTP"));
        writer.writeTextElement(kT, QStringLiteral("MailboxType"),
                                mailbox.bGroup ? QStringLiteral("GroupMailbox") : QStringLiteral("Mailbox"));
        writer.writeEndElement();
        writer.writeStartElement(kT, QStringLiteral("Contact"));
        writer.writeTextElement(kT, QStringLiteral("DisplayName"), mailbox.strDisplayName);
        writer.writeStartElement(kT, QStringLiteral("EmailAddresses"));
        writer.writeStartElement(kT, QStringLiteral("Entry"));
        writer.writeAttribute(QStringLiteral("Key"), QStringLiteral("EmailAddress1"));
        writer.writeCharacters(QStringLiteral("SMTP:") + mailbox.strAddress);
        writer.writeEndElement();
        writer.writeStartElement(kT, QStringLiteral("Entry"));
        writer.writeAttribute(QStringLiteral("Key"), QStringLiteral("EmailAddress2"));
        // The second address is an alias at alias.test built from the local part of the primary
        // one.
        writer.writeCharacters(QStringLiteral("smtp:") + mailbox.strAddress.section(QLatin1Char('@'), 0, 0) +
                               QStringLiteral("@alias.test"));
        writer.writeEndElement();
        writer.writeEndElement();
        writer.writeTextElement(kT, QStringLiteral("ContactSource"), QStringLiteral("ActiveDirectory"));
        writer.writeEndElement();
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndElement();
}

void CFakeExchange::FindItem(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer)
{
    const QString strElement = QStringLiteral("FindItemResponseMessage");
    const CEwsXmlElement* pParents = operation.Child(EwsNs::Messages, "ParentFolderIds");
    // Only a restriction of the form IsEqualTo with ExtendedFieldURI and a Constant is understood,
    // anything else being ErrorInvalidRequest; only the first parent folder is searched.
    const CEwsXmlElement* pRestriction = operation.Child(EwsNs::Messages, "Restriction");
    const CEwsXmlElement* pEqual = pRestriction ? pRestriction->Child(EwsNs::Types, "IsEqualTo") : nullptr;
    const CEwsXmlElement* pUri = pEqual ? pEqual->Child(EwsNs::Types, "ExtendedFieldURI") : nullptr;
    const CEwsXmlElement* pConstant = pEqual ? pEqual->Child(EwsNs::Types, "FieldURIOrConstant") : nullptr;
    pConstant = pConstant ? pConstant->Child(EwsNs::Types, "Constant") : nullptr;
    QString strFolderId, strText;
    QString strCode = pParents && !pParents->listChildren.isEmpty()
                          ? ResolveFolder(context, pParents->listChildren.first(), strFolderId, strText)
                          : QStringLiteral("ErrorInvalidIdEmpty");
    if (strCode.isEmpty() && (!pUri || !pConstant))
        strCode = QStringLiteral("ErrorInvalidRequest");
    // Access is checked on the resolved folder's owner, which for the public root is the
    // public-folder rule of CheckAccess.
    if (strCode.isEmpty())
        strCode = CheckAccess(context, m_mapFolders[strFolderId].strMailbox, strText);
    if (!strCode.isEmpty()) {
        ResponseError(writer, strElement, strCode, strText);
        return;
    }
    const auto fnCarries = [&](const CFakeExchangeItem& item) {
        // An item without the named property yields an empty value, so an empty constant matches
        // it.
        return item.mapNamedProperties.value(pUri->Attribute("PropertyName")) == pConstant->Attribute("Value");
    };
    QList<CFakeExchangeItem> listFound;
    for (const CFakeExchangeItem& item : m_mapItems) {
        if (item.strFolderId == strFolderId && fnCarries(item))
            listFound.append(item);
    }
    // An item stored late lands once its marker was looked for in vain.
    if (listFound.isEmpty()) {
        // Each late item carrying the marker moves into the store, whatever folder it names, but
        // this reply still reports none; only a later search finds it. Walking backwards keeps
        // takeAt from shifting entries still to be checked.
        for (qsizetype i = m_listLateItems.size() - 1; i >= 0; --i) {
            if (fnCarries(m_listLateItems[i])) {
                const CFakeExchangeItem item = m_listLateItems.takeAt(i);
                m_mapItems.insert(item.strId, item);
            }
        }
    }
    StartSuccess(writer, strElement);
    writer.writeStartElement(kM, QStringLiteral("RootFolder"));
    writer.writeAttribute(QStringLiteral("TotalItemsInView"), QString::number(listFound.size()));
    // No paging here: all matches are written and IncludesLastItemInRange is always true.
    writer.writeAttribute(QStringLiteral("IncludesLastItemInRange"), QStringLiteral("true"));
    writer.writeStartElement(kT, QStringLiteral("Items"));
    for (const CFakeExchangeItem& item : listFound)
        WriteItemId(writer, item);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
}
