/*
 * Splits an address header value into name and address entries in two stages. CTokenizer yields
 * angle brackets, commas, atoms, quoted strings, encoded words and junk, skipping whitespace.
 * Parse runs a small state machine over these tokens. An atom containing "@" or "CN=" is an
 * address and closes the current entry, taking any name collected so far. Other text collects as a
 * name, and a name left without an address at a comma or at the end becomes an address itself.
 */
#include "AddressListParser.h"

namespace {

enum TokenType
{
    TokenEnd,
    TokenLess,
    TokenGreater,
    TokenComma,
    TokenAtom,
    TokenQuoted,
    TokenEncodedWord,
    TokenJunk,
};

struct Token
{
    TokenType type = TokenEnd;
    QByteArray text;
};

bool IsSkippedSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// CR and LF are skipped between tokens but do not end an atom; "<", ">", a quote and "," do.
bool EndsAtom(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '<' || ch == '>' || ch == '"' || ch == ',';
}

// Holds a reference to the caller's text, which must outlive the tokenizer.
class CTokenizer
{
public:
    explicit CTokenizer(const QByteArray& text) : m_text(text) {}

    // Returns TokenEnd once only whitespace remains. "=?" starts an encoded word only when
    // ReadEncodedWord accepts it; otherwise the text is read as an ordinary atom.
    Token Next()
    {
        const qsizetype nSize = m_text.size();
        while (m_nPos < nSize && IsSkippedSpace(m_text[m_nPos]))
            ++m_nPos;
        Token token;
        if (m_nPos >= nSize)
            return token;
        const char ch = m_text[m_nPos];
        if (ch == '<' || ch == '>' || ch == ',') {
            ++m_nPos;
            token.type = ch == '<' ? TokenLess : (ch == '>' ? TokenGreater : TokenComma);
            return token;
        }
        if (ch == '"')
            return ReadQuoted();
        if (ch == '=' && m_nPos + 1 < nSize && m_text[m_nPos + 1] == '?') {
            Token word;
            if (ReadEncodedWord(word))
                return word;
        }
        return ReadAtom(TokenAtom);
    }

private:
    // An unterminated quoted string runs to the end of the input; a backslash takes the next byte
    // as it is, and a trailing backslash is dropped.
    Token ReadQuoted()
    {
        Token token;
        token.type = TokenQuoted;
        const qsizetype nSize = m_text.size();
        ++m_nPos;
        while (m_nPos < nSize) {
            const char ch = m_text[m_nPos++];
            if (ch == '"')
                break;
            if (ch == '\\') {
                if (m_nPos < nSize)
                    token.text.append(m_text[m_nPos++]);
                continue;
            }
            token.text.append(ch);
        }
        return token;
    }

    // An encoded word from "=?" through its "?=". False when the text is not an
    // encoded word at all (no "?" after the charset, or a letter other than
    // Q or B), which is then read as an atom; a word that is cut short is junk.
    bool ReadEncodedWord(Token& token)
    {
        const qsizetype nSize = m_text.size();
        const qsizetype nCharsetEnd = m_text.indexOf('?', m_nPos + 2);
        if (nCharsetEnd < 0 || nCharsetEnd + 1 >= nSize)
            return false;
        const char chLetter = m_text[nCharsetEnd + 1];
        if (chLetter != 'q' && chLetter != 'Q' && chLetter != 'b' && chLetter != 'B')
            return false;
        // For "=?utf-8?Q?abc?=" the charset ends at the second "?", the letter is Q and the third
        // "?" follows, so "?=" is searched for after it and the whole word becomes one token.
        // Without that third "?" or a closing "?=", the text up to the next delimiter becomes
        // junk.
        const qsizetype nEnd = nCharsetEnd + 2 < nSize && m_text[nCharsetEnd + 2] == '?'
                                   ? m_text.indexOf("?=", nCharsetEnd + 3)
                                   : -1;
        if (nEnd < 0) {
            token = ReadAtom(TokenJunk);
            return true;
        }
        token.type = TokenEncodedWord;
        token.text = m_text.mid(m_nPos, nEnd + 2 - m_nPos);
        m_nPos = nEnd + 2;
        return true;
    }

    Token ReadAtom(TokenType type)
    {
        Token token;
        token.type = type;
        const qsizetype nStart = m_nPos;
        const qsizetype nSize = m_text.size();
        while (m_nPos < nSize && !EndsAtom(m_text[m_nPos]))
            ++m_nPos;
        token.text = m_text.mid(nStart, m_nPos - nStart);
        return token;
    }

    const QByteArray& m_text;
    qsizetype m_nPos = 0;
};

// The "CN=" test is case-sensitive; quoted strings and encoded words never count as addresses.
bool IsAddressLike(const QByteArray& atom)
{
    return atom.contains('@') || atom.contains("CN=");
}

enum ParserState
{
    StateStart = 1,
    StateAfterLess = 2,
    StateAfterAddress = 3,
    StateInName = 4,
    StateAfterBracketAddress = 5,
};

} // namespace

// Example: "Joe Doe <joe@x>" gives "Joe" (Start to InName), then "Doe", joined with a space
// because the previous token was an atom. "<" moves to AfterLess, and "joe@x" is taken with the
// name "Joe Doe", moving to AfterBracketAddress. ">" then moves to AfterAddress, for one entry.
// For "Bob, a@b", the comma turns "Bob" into an address-only entry before "a@b" gets its own
// entry.
QList<ST_MAIL_ADDRESS_ENTRY> CAddressListParser::Parse(const QByteArray& text)
{
    QList<ST_MAIL_ADDRESS_ENTRY> listEntries;
    ST_MAIL_ADDRESS_ENTRY entry;
    // Attaches the address to whatever name has been collected, appends the entry and starts a
    // fresh one.
    auto take = [&](const QByteArray& address) {
        entry.address = address;
        listEntries.append(entry);
        entry = ST_MAIL_ADDRESS_ENTRY();
    };
    // Acts only on a name without an address: the name moves into the address field and the name
    // is cleared.
    auto flush = [&]() {
        if (!entry.name.isEmpty() && entry.address.isEmpty()) {
            entry.address = entry.name;
            entry.name.clear();
            listEntries.append(entry);
            entry = ST_MAIL_ADDRESS_ENTRY();
        }
    };

    CTokenizer tokenizer(text);
    ParserState state = StateStart;
    TokenType previous = TokenEnd;
    while (true) {
        const Token token = tokenizer.Next();
        if (token.type == TokenEnd)
            break;
        switch (token.type) {
        case TokenLess:
            state = StateAfterLess;
            break;
        case TokenGreater:
            // A ">" closing a bracketed address returns to AfterAddress; any other ">" resets to
            // Start.
            state = state == StateAfterBracketAddress ? StateAfterAddress : StateStart;
            break;
        case TokenComma:
            if (state == StateInName)
                flush();
            state = StateStart;
            break;
        // The junk text is dropped, but any name already collected stays in the entry.
        case TokenJunk:
            state = StateStart;
            break;
        case TokenAtom:
        case TokenQuoted:
        case TokenEncodedWord: {
            const bool bAddress = token.type == TokenAtom && IsAddressLike(token.text);
            if (bAddress) {
                take(token.text);
                state = state == StateAfterLess ? StateAfterBracketAddress : StateAfterAddress;
            } else if (state == StateInName) {
                // A space is inserted only after an atom, so text following a quoted string or an
                // encoded word is joined without one.
                if (previous == TokenAtom)
                    entry.name.append(' ');
                entry.name.append(token.text);
            } else {
                entry.name.append(token.text);
                state = StateInName;
            }
            break;
        }
        case TokenEnd:
            break;
        }
        previous = token.type;
    }
    // A trailing bare name becomes an address: "a@b (work)" gives a second entry whose address is
    // "(work)", because parentheses do not end an atom.
    flush();
    return listEntries;
}
