#pragma once
// The file through which a fetched message passes to the mail library: a new
// file in the data folder named by a GUID in braces (38 characters,
// upper-case hexadecimal, no extension), mode 0600. It is locked for as long
// as it exists and removed when its object goes, so that a program starting
// meanwhile tells it from a file that a killed run left behind.
#include "FileLock.h"

#include <QByteArray>
#include <QString>

class CHandOffFile
{
public:
    CHandOffFile() = default;
    ~CHandOffFile() { Remove(); }
    CHandOffFile(const CHandOffFile&) = delete;
    CHandOffFile& operator=(const CHandOffFile&) = delete;

    // Writes the bytes to a new hand-off file (the one written before is
    // removed). False with the system's reason, such as "No space left on
    // device"; no file is left then.
    //
    // A large message moves into the file rather than being copied: each
    // part written hands its memory back to the system (ReleaseMemoryPages),
    // whose next part of the file takes it, so that the message is held once
    // and the file takes no memory the system has not used lately. bytes
    // keeps its size and room, but reads as zeros there until ReadBack.
    bool Write(QByteArray& bytes, QString& strError);
    // Reads the file written back into bytes' memory. A large message moves
    // back the same way, from its end: each part read is cut off the file,
    // whose memory the next part of bytes takes. The file is left empty.
    // False with the system's reason.
    bool ReadBack(QByteArray& bytes, QString& strError);
    // The file written, "" before a write and after Remove.
    QString Path() const { return m_lock.Path(); }
    void Remove() { m_lock.Release(true); }

private:
    CFileLock m_lock;
};

// Removes from the data folder the hand-off files that no running program
// holds: those of runs that were killed before they removed them. Only names
// of exactly the hand-off shape are touched.
void RemoveLeftoverHandOffFiles();
