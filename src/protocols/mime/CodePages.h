#pragma once
// Windows code page numbers, as mail headers name them, converted to UTF-8
// with the C library's iconv.
#include <QByteArray>

enum CodePageNumber
{
    CodePageNone = 0,
    CodePageUtf8 = 65001,
    CodePageIso2022Jp = 50220,
    CodePageIso2022JpEsc = 50222,
    CodePageIso88591 = 28591,
    CodePageIso88592 = 28592,
};

// Code page of a MIME charset name (letters compared ignoring case, an
// RFC 2231 "*language" suffix ignored); CodePageNone when unknown.
int GetCodePageOfCharset(const QByteArray& charset);

// Whether the code page is one this program can convert.
bool IsKnownCodePage(int nCodePage);

// Converts the whole buffer or nothing: false when the code page is unknown or
// any byte sequence is not valid in it. Single-byte code pages map every byte
// (a byte the table leaves undefined becomes the character of the same number),
// so they never fail.
bool ConvertCodePageToUtf8(const QByteArray& bytes, int nCodePage, QByteArray& utf8);

// Like ConvertCodePageToUtf8, but an invalid sequence becomes U+FFFD and the
// conversion goes on with the next byte. An unknown code page copies the bytes.
QByteArray ConvertCodePageToUtf8Lenient(const QByteArray& bytes, int nCodePage);

// The system ANSI code page of the message reader: the AnsiCodePage setting,
// 1252 by default.
int GetAnsiCodePage();
