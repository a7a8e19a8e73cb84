#pragma once
// One parsed server response.
#include <QByteArray>
#include <QList>

// A value of an IMAP response: an atom (also numbers, flags and section
// names such as BODY[]), a string (quoted or literal), NIL, or a list.
struct CImapToken
{
    enum Type
    {
        Atom,
        String,
        Nil,
        List,
    };
    Type m_nType = Atom;
    QByteArray m_baValue;
    QList<CImapToken> m_listItems;

    bool IsAtom(const char* chText) const;
    // Atom or string as bytes; "" for NIL and lists.
    QByteArray Text() const;
    // Number of an atom, -1 when it is not a number.
    qint64 Number() const;
};

struct CImapResponse
{
    enum Kind
    {
        Untagged,     // "* ..."
        Continuation, // "+ ..."
        Tagged,       // "<tag> ..."
    };
    Kind m_nKind = Untagged;
    QByteArray m_baTag;
    // Status responses (OK, NO, BAD, BYE, PREAUTH): the word, upper-cased,
    // and the text after it (response code included).
    QByteArray m_baStatus;
    QByteArray m_baText;
    // Other untagged data ("* 3 EXISTS", "* LIST ...", "* 1 FETCH (...)").
    QList<CImapToken> m_listTokens;

    bool IsStatus() const { return !m_baStatus.isEmpty(); }
};
