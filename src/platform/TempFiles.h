#pragma once
// Exclusive creation of private files (mode 0600), for temporary files and
// files that hold secrets.
#include <QByteArray>
#include <QString>

// Creates strPath, failing when it already exists. Mode 0600. The bytes are
// written through the new file's own descriptor; a file that could not be
// written whole is removed again.
bool CreateExclusiveFile(const QString& strPath, QString& strError, const QByteArray& bytes = QByteArray());
