#pragma once
// Decoding of RFC 2047 encoded words in header values, as the message reader
// stores them (UTF-8 out).
#include <QByteArray>

// Decodes every "=?charset?X?text?=" of the value. Text between two encoded
// words, or before the first one, that is only spaces and tabs is dropped. A
// word that is cut short ends the decoding: what was produced before it stays
// and the rest of the value is lost.
QByteArray DecodeEncodedWords(const QByteArray& value);

// Q decoding of RFC 2047: "_" is a space, "=XX" a byte, the rest as is.
QByteArray DecodeQEncoding(const QByteArray& text);

// True when the value holds "?Q?", "?q?", "?B?" or "?b?".
bool ContainsEncodedWordMarker(const QByteArray& value);
