#pragma once
// Exclusive creation of private files (mode 0600), for temporary files and
// files that hold secrets.
#include <QString>

// Creates strPath, failing when it already exists. Mode 0600.
bool CreateExclusiveFile(const QString& strPath, QString& strError);
