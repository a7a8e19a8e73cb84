#pragma once
// A small element tree for reading SOAP messages. Elements are matched by
// namespace URI and local name, never by prefix: servers differ in the
// prefixes they use.
#include <QByteArray>
#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QPair>
#include <QSharedData>
#include <QString>

namespace EwsNs {
inline constexpr char Soap[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char Messages[] = "http://schemas.microsoft.com/exchange/services/2006/messages";
inline constexpr char Types[] = "http://schemas.microsoft.com/exchange/services/2006/types";
inline constexpr char Errors[] = "http://schemas.microsoft.com/exchange/services/2006/errors";
} // namespace EwsNs

// The namespace declarations of one element, and the scope around it.
struct CEwsXmlNamespaceScope : QSharedData
{
    QList<QPair<QString, QString>> listDeclared; // prefix, URI
    QExplicitlySharedDataPointer<const CEwsXmlNamespaceScope> pOuter;
};

class CEwsXmlElement
{
public:
    CEwsXmlElement() = default;
    CEwsXmlElement(const CEwsXmlElement&) = default;
    CEwsXmlElement(CEwsXmlElement&&) noexcept = default;
    CEwsXmlElement& operator=(const CEwsXmlElement&) = default;
    CEwsXmlElement& operator=(CEwsXmlElement&&) noexcept = default;
    // Takes the subtree apart without recursion, however deep it is.
    ~CEwsXmlElement();

    QString strNamespace;
    QString strName;
    QList<QPair<QString, QString>> listAttributes; // local name, value
    QString strText;                               // character data directly inside
    QList<CEwsXmlElement> listChildren;
    // Namespace URIs in scope here, by prefix (for QName values such as
    // faultcode); an element that declares none shares its parent's scope.
    QExplicitlySharedDataPointer<const CEwsXmlNamespaceScope> pNamespaces;

    bool Is(const char* pszNamespace, const char* pszName) const;
    // First child of that namespace and name, or nullptr.
    const CEwsXmlElement* Child(const char* pszNamespace, const char* pszName) const;
    // First child of that local name in any namespace (for unqualified SOAP fault parts).
    const CEwsXmlElement* ChildAnyNamespace(const char* pszName) const;
    QList<const CEwsXmlElement*> Children(const char* pszNamespace, const char* pszName) const;
    // Text of the child, "" when absent.
    QString ChildText(const char* pszNamespace, const char* pszName) const;
    QString Attribute(const char* pszName) const;
    bool HasAttribute(const char* pszName) const;
    // The namespace URI bound to a prefix at this element, "" when unbound.
    QString NamespaceOfPrefix(const QString& strPrefix) const;

    // Deeper nesting than this is refused: no Exchange answer comes near it.
    static constexpr int MaxDepth = 256;
    // A document may hold one element or attribute per BytesPerNode bytes,
    // and MinNodeAllowance in any case. An Exchange answer spends far more
    // bytes on each (ids, names, texts), while every element costs about a
    // hundred bytes of memory: a flood of tiny elements is refused before it
    // costs more than a small multiple of its size.
    static constexpr int BytesPerNode = 16;
    static constexpr qsizetype MinNodeAllowance = 10000;
    static qsizetype MaxNodes(qsizetype nDocumentBytes);

    // Parses a whole document; false with a reason when it is not
    // well-formed, nested deeper than MaxDepth or holds more than MaxNodes
    // elements and attributes (*pbRefused then true: the reason is meant for
    // the user). The document is read twice: the first reading checks it and
    // counts the children of each element, so the tree is built without
    // spare room and nothing of a refused document is built at all.
    static bool Parse(const QByteArray& document, CEwsXmlElement& root, QString& strError, bool* pbRefused = nullptr);
};
