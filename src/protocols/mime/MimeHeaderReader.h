#pragma once
// The message reader's header rules: where the header block ends, how its
// 8-bit bytes are turned into UTF-8, and how each field's value is stored.
// Stored message keys are computed from these values, so the rules are kept
// exactly, including their oddities.
#include <QByteArray>
#include <QList>

struct ST_MIME_FIELD
{
    QByteArray name;
    QByteArray value;
};

class CMimeHeaderReader
{
public:
    // The header block of a message: the bytes before the earliest of
    // CR LF CR LF, LF CR LF, CR LF CR and LF LF (all of it when there is none).
    // nBodyStart receives the offset after the end pattern (the size when none).
    static QByteArray GetHeaderBlock(const QByteArray& mime, qsizetype& nBodyStart);

    // The code page from which the block's 8-bit fields are converted:
    // CodePageUtf8 (no conversion), CodePageNone (the ANSI code page), or a
    // code page number.
    static int DecideCodePage(const QByteArray& block, int nAnsiCodePage);

    // The fields of a header block, in order, with their stored values.
    static QList<ST_MIME_FIELD> ReadFields(const QByteArray& block, int nAnsiCodePage);
};

// A to Z and a to z compared alike, every other byte exactly.
bool EqualsIgnoringAsciiCase(const QByteArray& text1, const QByteArray& text2);
// The text with A to Z turned into a to z.
QByteArray ToAsciiLower(const QByteArray& text);
// Space, HT, CR and LF removed from both ends.
QByteArray TrimHeaderSpace(const QByteArray& text);
