#pragma once
// Stand-ins for PowerShell and the two helper programs: small shell scripts
// that record what they were given into a control folder and answer from
// files the test puts there.
//
// Control files read by the stand-ins:
//   result.bin   PowerShell: appended to the script's result file
//   answer.bin   helper: replaces the request file
//   crash        present: the stand-in kills itself at the end with the signal
//                named in it (SEGV when empty)
//   hang         present: after its work the stand-in starts a child and
//                waits for it for ten minutes; both write their ids to pids
// Files they write:
//   args         one argument per line
//   runs         one line per run
//   stdin        PowerShell: its standard input
//   script.ps1   PowerShell: a copy of the script it was given; script.mode its mode
//   script.text  PowerShell: the script as PowerShell 7 reads it: UTF-8 after
//                an optional byte-order mark (script.bom present when there
//                was one), bytes that are not UTF-8 lost; the result file's
//                name is taken from this text
//   credential.user  PowerShell: the user name of the script's credential
//   result.path  PowerShell: the result file named in the script
//   request.bin  helper: a copy of the request file; request.mode its mode;
//   cwd          helper: its working folder
#include "TestSupport.h"

#include <QByteArray>
#include <QString>

class CStandInProgram
{
public:
    enum Kind
    {
        PowerShell,
        Helper,
    };
    explicit CStandInProgram(Kind kind);

    QString ProgramPath() const { return m_folder.FilePath(QStringLiteral("program.sh")); }
    // Control folder files.
    bool Put(const QString& strName, const QByteArray& bytes) const;
    QByteArray Read(const QString& strName) const;
    bool Has(const QString& strName) const;
    int Runs() const;
    // After a "hang" run: the stand-in and its child have both ended.
    bool StoppedWithItsChild() const;

private:
    CTempFolder m_folder;
};

// Sets an environment variable for the scope (the previous value comes back).
class CScopedEnvironment
{
public:
    CScopedEnvironment(const char* chName, const QByteArray& value);
    ~CScopedEnvironment();

private:
    const char* m_chName;
    QByteArray m_previous;
    bool m_bHadPrevious;
};

// Names of the files in a folder.
QStringList FilesIn(const QString& strFolder);
