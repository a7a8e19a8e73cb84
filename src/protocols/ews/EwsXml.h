#pragma once
// A small element tree for reading SOAP messages. Elements are matched by
// namespace URI and local name, never by prefix: servers differ in the
// prefixes they use.
#include "MfcTypes.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace EwsNs {
inline constexpr char Soap[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char Messages[] = "http://schemas.microsoft.com/exchange/services/2006/messages";
inline constexpr char Types[] = "http://schemas.microsoft.com/exchange/services/2006/types";
inline constexpr char Errors[] = "http://schemas.microsoft.com/exchange/services/2006/errors";
} // namespace EwsNs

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

    CString strNamespace;
    CString strName;
    QList<QPair<CString, CString>> listAttributes; // local name, value
    CString strText;                               // character data directly inside
    QList<CEwsXmlElement> listChildren;
    // Namespace URIs in scope here, by prefix (for QName values such as faultcode).
    QList<QPair<CString, CString>> listNamespaces;

    bool Is(const char* pszNamespace, const char* pszName) const;
    // First child of that namespace and name, or nullptr.
    const CEwsXmlElement* Child(const char* pszNamespace, const char* pszName) const;
    // First child of that local name in any namespace (for unqualified SOAP fault parts).
    const CEwsXmlElement* ChildAnyNamespace(const char* pszName) const;
    QList<const CEwsXmlElement*> Children(const char* pszNamespace, const char* pszName) const;
    // Text of the child, "" when absent.
    CString ChildText(const char* pszNamespace, const char* pszName) const;
    CString Attribute(const char* pszName) const;
    bool HasAttribute(const char* pszName) const;
    // The namespace URI bound to a prefix at this element, "" when unbound.
    CString NamespaceOfPrefix(const CString& strPrefix) const;

    // Deeper nesting than this is refused: no Exchange answer comes near it.
    static constexpr int MaxDepth = 256;

    // Parses a whole document; false with a reason when it is not
    // well-formed or nested deeper than MaxDepth (*pbTooDeep then true).
    static bool Parse(const QByteArray& document, CEwsXmlElement& root, CString& strError, bool* pbTooDeep = nullptr);
};
