#pragma once
// RFC 5322 messages of an exact size for the IMAP tests and benchmarks.
#include <QByteArray>

// A message of exactly nSize bytes (at least 200) whose header names nSeed;
// lines end with CR LF and the body holds varied printable text.
QByteArray MakeTestMessage(qsizetype nSize, int nSeed);
