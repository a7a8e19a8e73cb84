#pragma once
// Private files (mode 0600) that nobody else can have prepared or swapped:
// temporary files, and files that hold a secret.
#include <QByteArray>
#include <QString>

// Creates strPath, failing when anything (a file, a link) is already there.
// Mode 0600.
bool CreateExclusiveFile(const QString& strPath, QString& strError);

// The one way the program writes a file that holds a secret: creates strPath
// as CreateExclusiveFile does, writes the bytes through the descriptor that
// created it and closes that descriptor, so the bytes can land nowhere else.
// A file that fails half-way is removed. A caller that replaces an older file
// removes it first.
bool WriteSecretFile(const QString& strPath, const QByteArray& bytes, QString& strError);

// Writes all the bytes to an open descriptor (short writes and interruptions
// are continued). False when the system refuses.
bool WriteToDescriptor(int fd, const QByteArray& bytes);

// True when only this account (or the system) can add, remove or rename
// entries of strFolder: it is owned by this account or root, and writable
// by group or others only with the sticky bit. A file that is read back by
// name, or handed to another program, is kept only in such a folder.
bool IsPrivateFolder(const QString& strFolder, QString& strError);
