#include "EwsXml.h"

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

CString CEwsXmlElement::ChildText(const char* pszNamespace, const char* pszName) const
{
    const CEwsXmlElement* pChild = Child(pszNamespace, pszName);
    return pChild ? pChild->strText : CString();
}

CString CEwsXmlElement::Attribute(const char* pszName) const
{
    for (const auto& attribute : listAttributes) {
        if (attribute.first == QLatin1String(pszName))
            return attribute.second;
    }
    return CString();
}

bool CEwsXmlElement::HasAttribute(const char* pszName) const
{
    for (const auto& attribute : listAttributes) {
        if (attribute.first == QLatin1String(pszName))
            return true;
    }
    return false;
}

CString CEwsXmlElement::NamespaceOfPrefix(const CString& strPrefix) const
{
    for (const auto& binding : listNamespaces) {
        if (binding.first == strPrefix)
            return binding.second;
    }
    return CString();
}

bool CEwsXmlElement::Parse(const QByteArray& document, CEwsXmlElement& root, CString& strError, bool* pbTooDeep)
{
    QXmlStreamReader reader(document);
    QList<CEwsXmlElement*> listStack;
    bool bHaveRoot = false;
    bool bTooDeep = false;
    root = CEwsXmlElement();
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (listStack.size() >= MaxDepth) {
                bTooDeep = true;
                break;
            }
            CEwsXmlElement* pElement = nullptr;
            if (listStack.isEmpty()) {
                if (bHaveRoot)
                    break;
                bHaveRoot = true;
                pElement = &root;
            } else {
                listStack.last()->listChildren.append(CEwsXmlElement());
                pElement = &listStack.last()->listChildren.last();
            }
            pElement->strNamespace = reader.namespaceUri().toString();
            pElement->strName = reader.name().toString();
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                pElement->listAttributes.append({attribute.name().toString(), attribute.value().toString()});
            if (!listStack.isEmpty())
                pElement->listNamespaces = listStack.last()->listNamespaces;
            for (const QXmlStreamNamespaceDeclaration& declaration : reader.namespaceDeclarations())
                pElement->listNamespaces.prepend({declaration.prefix().toString(), declaration.namespaceUri().toString()});
            listStack.append(pElement);
        } else if (reader.isEndElement()) {
            if (!listStack.isEmpty())
                listStack.removeLast();
        } else if (reader.isCharacters() && !listStack.isEmpty()) {
            listStack.last()->strText += reader.text();
        }
    }
    if (pbTooDeep)
        *pbTooDeep = bTooDeep;
    if (bTooDeep) {
        strError = QStringLiteral("The response received from the service is nested more than %1 elements deep.")
                       .arg(MaxDepth);
        return false;
    }
    if (reader.hasError() || !bHaveRoot) {
        strError = reader.hasError() ? reader.errorString() : QStringLiteral("no root element");
        return false;
    }
    return true;
}
