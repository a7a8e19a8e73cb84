#include "EwsXml.h"

#include <QHash>
#include <QXmlStreamReader>

CEwsXmlElement::~CEwsXmlElement()
{
    // Each child list is emptied of its grandchildren before it is released,
    // so releasing it never reaches a destructor with children of its own. A
    // list shared with a copy of the tree is only released, not taken apart.
    QList<QList<CEwsXmlElement>> listPending;
    if (!listChildren.isEmpty())
        listPending.append(std::move(listChildren));
    while (!listPending.isEmpty()) {
        QList<CEwsXmlElement> listLevel = listPending.takeLast();
        if (!listLevel.isDetached())
            continue;
        for (CEwsXmlElement& child : listLevel) {
            if (!child.listChildren.isEmpty())
                listPending.append(std::move(child.listChildren));
        }
    }
}

bool CEwsXmlElement::Is(const char* pszNamespace, const char* pszName) const
{
    return strName == QLatin1String(pszName) && strNamespace == QLatin1String(pszNamespace);
}

const CEwsXmlElement* CEwsXmlElement::Child(const char* pszNamespace, const char* pszName) const
{
    for (const CEwsXmlElement& child : listChildren) {
        if (child.Is(pszNamespace, pszName))
            return &child;
    }
    return nullptr;
}

const CEwsXmlElement* CEwsXmlElement::ChildAnyNamespace(const char* pszName) const
{
    for (const CEwsXmlElement& child : listChildren) {
        if (child.strName == QLatin1String(pszName))
            return &child;
    }
    return nullptr;
}

QList<const CEwsXmlElement*> CEwsXmlElement::Children(const char* pszNamespace, const char* pszName) const
{
    QList<const CEwsXmlElement*> listResult;
    for (const CEwsXmlElement& child : listChildren) {
        if (child.Is(pszNamespace, pszName))
            listResult.append(&child);
    }
    return listResult;
}

QString CEwsXmlElement::ChildText(const char* pszNamespace, const char* pszName) const
{
    const CEwsXmlElement* pChild = Child(pszNamespace, pszName);
    return pChild ? pChild->strText : QString();
}

QString CEwsXmlElement::Attribute(const char* pszName) const
{
    for (const auto& attribute : listAttributes) {
        if (attribute.first == QLatin1String(pszName))
            return attribute.second;
    }
    return QString();
}

bool CEwsXmlElement::HasAttribute(const char* pszName) const
{
    for (const auto& attribute : listAttributes) {
        if (attribute.first == QLatin1String(pszName))
            return true;
    }
    return false;
}

QString CEwsXmlElement::NamespaceOfPrefix(const QString& strPrefix) const
{
    for (const CEwsXmlNamespaceScope* pScope = pNamespaces.data(); pScope; pScope = pScope->pOuter.data()) {
        for (const auto& binding : pScope->listDeclared) {
            if (binding.first == strPrefix)
                return binding.second;
        }
    }
    return QString();
}

qsizetype CEwsXmlElement::MaxNodes(qsizetype nDocumentBytes)
{
    return qMax(nDocumentBytes / BytesPerNode, MinNodeAllowance);
}

namespace {
// One copy of each name, prefix and namespace URI of a document, shared by
// every element that carries it. A document with ever new names stops
// filling the table: those names are then copied as they come.
class CNameTable
{
public:
    QString Get(QStringView name)
    {
        if (name.isEmpty())
            return QString();
        const auto it = m_hashNames.constFind(name);
        if (it != m_hashNames.constEnd())
            return *it;
        const QString strName = name.toString();
        if (m_hashNames.size() < kMaxNames)
            m_hashNames.insert(QStringView(strName), strName); // the key looks into the value's text
        return strName;
    }

private:
    static constexpr qsizetype kMaxNames = 1024;
    QHash<QStringView, QString> m_hashNames;
};

// Gives the document to the reader a piece at a time, so that the reader
// never holds more than a piece of it decoded.
class CPiecewiseReader
{
public:
    explicit CPiecewiseReader(const QByteArray& document)
        : m_document(document)
    {
    }
    QXmlStreamReader& Reader() { return m_reader; }
    // The next token: NoToken after the end of the document, Invalid on an
    // error.
    QXmlStreamReader::TokenType Next()
    {
        if (m_reader.tokenType() == QXmlStreamReader::EndDocument)
            return QXmlStreamReader::NoToken;
        for (;;) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token != QXmlStreamReader::Invalid || m_reader.error() != QXmlStreamReader::PrematureEndOfDocumentError
                || m_nGiven >= m_document.size())
                return token;
            m_reader.addData(m_document.mid(m_nGiven, kPieceBytes));
            m_nGiven += kPieceBytes;
        }
    }

private:
    static constexpr qsizetype kPieceBytes = 64 * 1024;
    const QByteArray& m_document;
    QXmlStreamReader m_reader;
    qsizetype m_nGiven = 0;
};

// The first reading: checks the document and counts the children of each
// element, in document order. The tree is not built here.
bool CheckAndCount(const QByteArray& document, QList<int>& listChildCounts, QString& strError, bool& bRefused)
{
    CPiecewiseReader pieces(document);
    const QXmlStreamReader& reader = pieces.Reader();
    const qsizetype nMaxNodes = CEwsXmlElement::MaxNodes(document.size());
    qsizetype nNodes = 0;
    QList<qsizetype> listOpen; // indexes of the open elements in listChildCounts
    for (QXmlStreamReader::TokenType token = pieces.Next();
         token != QXmlStreamReader::NoToken && token != QXmlStreamReader::Invalid; token = pieces.Next()) {
        if (reader.isStartElement()) {
            if (listOpen.isEmpty() && !listChildCounts.isEmpty())
                break; // a second root: the document ends with the first
            if (listOpen.size() >= CEwsXmlElement::MaxDepth) {
                strError = QStringLiteral("The response received from the service is nested more than %1 elements deep.")
                               .arg(CEwsXmlElement::MaxDepth);
                bRefused = true;
                return false;
            }
            nNodes += 1 + reader.attributes().size();
            if (nNodes > nMaxNodes) {
                strError = QStringLiteral("The response received from the service holds more than %1 elements and "
                                          "attributes, too many for its %2 bytes.")
                               .arg(nMaxNodes)
                               .arg(document.size());
                bRefused = true;
                return false;
            }
            if (!listOpen.isEmpty())
                ++listChildCounts[listOpen.last()];
            listOpen.append(listChildCounts.size());
            listChildCounts.append(0);
        } else if (reader.isEndElement()) {
            if (!listOpen.isEmpty())
                listOpen.removeLast();
        }
    }
    if (reader.hasError() || listChildCounts.isEmpty()) {
        strError = reader.hasError() ? reader.errorString() : QStringLiteral("no root element");
        return false;
    }
    return true;
}
} // namespace

bool CEwsXmlElement::Parse(const QByteArray& document, CEwsXmlElement& root, QString& strError, bool* pbRefused)
{
    root = CEwsXmlElement();
    QList<int> listChildCounts;
    bool bRefused = false;
    const bool bChecked = CheckAndCount(document, listChildCounts, strError, bRefused);
    if (pbRefused)
        *pbRefused = bRefused;
    if (!bChecked)
        return false;

    // The second reading builds the tree; every child list gets its final
    // size first, so an element never moves once it is made.
    CPiecewiseReader pieces(document);
    const QXmlStreamReader& reader = pieces.Reader();
    CNameTable names;
    QList<CEwsXmlElement*> listStack;
    qsizetype nElement = 0;
    for (QXmlStreamReader::TokenType token = pieces.Next();
         token != QXmlStreamReader::NoToken && token != QXmlStreamReader::Invalid; token = pieces.Next()) {
        if (reader.isStartElement()) {
            if (listStack.isEmpty() && nElement > 0)
                break;
            CEwsXmlElement* pElement = &root;
            if (!listStack.isEmpty()) {
                listStack.last()->listChildren.append(CEwsXmlElement());
                pElement = &listStack.last()->listChildren.last();
            }
            pElement->listChildren.reserve(listChildCounts.value(nElement++));
            pElement->strNamespace = names.Get(reader.namespaceUri());
            pElement->strName = names.Get(reader.name());
            const QXmlStreamAttributes attributes = reader.attributes();
            pElement->listAttributes.reserve(attributes.size());
            for (const QXmlStreamAttribute& attribute : attributes)
                pElement->listAttributes.append({names.Get(attribute.name()), attribute.value().toString()});
            if (!listStack.isEmpty())
                pElement->pNamespaces = listStack.last()->pNamespaces;
            const QXmlStreamNamespaceDeclarations declarations = reader.namespaceDeclarations();
            if (!declarations.isEmpty()) {
                auto* pScope = new CEwsXmlNamespaceScope;
                pScope->pOuter = pElement->pNamespaces;
                for (const QXmlStreamNamespaceDeclaration& declaration : declarations)
                    pScope->listDeclared.prepend({names.Get(declaration.prefix()), names.Get(declaration.namespaceUri())});
                pElement->pNamespaces = QExplicitlySharedDataPointer<const CEwsXmlNamespaceScope>(pScope);
            }
            listStack.append(pElement);
        } else if (reader.isEndElement()) {
            if (!listStack.isEmpty())
                listStack.removeLast();
        } else if (reader.isCharacters() && !listStack.isEmpty()) {
            listStack.last()->strText += reader.text();
        }
    }
    return true;
}
