#include "StandInPrograms.h"

#include <QDir>
#include <QFile>

namespace {
// The script path comes as the fourth argument in the form & 'path', with quotes inside doubled;
// the wrapper is stripped and the quotes undoubled before the copy. The result path is taken from
// text lines ending in >> '...', and result.bin is appended there only when present, so without it
// the result file stays as the script left it.
const char kPowerShellBody[] = R"SH(
printf '%s\n' "$@" > "$ctl/args"
echo run >> "$ctl/runs"
cat > "$ctl/stdin"
cmd="$4"
path=${cmd#"& '"}
path=${path%"'"}
path=$(printf '%s' "$path" | sed "s/''/'/g")
cp "$path" "$ctl/script.ps1"
stat -c %a "$path" > "$ctl/script.mode"
if [ "$(head -c 3 "$path" | od -An -tx1 | tr -d ' \n')" = efbbbf ]; then
  echo > "$ctl/script.bom"; tail -c +4 "$path"
else
  cat "$path"
fi | iconv -c -f UTF-8 -t UTF-8 > "$ctl/script.text"
sed -n "s/.*-ArgumentList '\(.*\)', \$password.*/\1/p" "$ctl/script.text" | sed "s/''/'/g" | tr -d '\r\n' > "$ctl/credential.user"
result=$(tr -d '\r' < "$ctl/script.text" | sed -n "s/.* >> '\(.*\)'\$/\1/p" | sed "s/''/'/g")
printf '%s' "$result" > "$ctl/result.path"
if [ -f "$ctl/result.bin" ]; then cat "$ctl/result.bin" >> "$result"; fi
if [ -f "$ctl/hang" ]; then sleep 600 & echo $$ $! > "$ctl/pids"; wait; fi
if [ -f "$ctl/crash" ]; then sig=$(cat "$ctl/crash"); kill -"${sig:-SEGV}" $$; fi
exit 0
)SH";

const char kHelperBody[] = R"SH(
printf '%s\n' "$@" > "$ctl/args"
echo run >> "$ctl/runs"
pwd > "$ctl/cwd"
cp TorvidCreateMB.txt "$ctl/request.bin"
stat -c %a TorvidCreateMB.txt > "$ctl/request.mode"
if [ -f "$ctl/answer.bin" ]; then cat "$ctl/answer.bin" > TorvidCreateMB.txt; fi
if [ -f "$ctl/hang" ]; then sleep 600 & echo $$ $! > "$ctl/pids"; wait; fi
if [ -f "$ctl/crash" ]; then sig=$(cat "$ctl/crash"); kill -"${sig:-SEGV}" $$; fi
exit 0
)SH";
} // namespace

CStandInProgram::CStandInProgram(Kind kind)
{
    // The closing quote is followed directly by the body, whose leading newline ends the ctl=
    // line, so $ctl in the body expands to the folder path.
    const QByteArray body = QByteArrayLiteral("#!/bin/sh\nctl='") + QFile::encodeName(m_folder.Path()) + "'"
                            + (kind == PowerShell ? kPowerShellBody : kHelperBody);
    m_folder.WriteFile(QStringLiteral("program.sh"), body);
    // Setting the permissions after the write replaces whatever mode the write left: only the
    // owner may read, write and run the script.
    QFile::setPermissions(ProgramPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool CStandInProgram::Put(const QString& strName, const QByteArray& bytes) const
{
    return m_folder.WriteFile(strName, bytes);
}

QByteArray CStandInProgram::Read(const QString& strName) const
{
    QFile file(m_folder.FilePath(strName));
    // A missing or unreadable file reads as empty, the same as an empty file; Has tells the two
    // apart.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool CStandInProgram::Has(const QString& strName) const
{
    return QFile::exists(m_folder.FilePath(strName));
}

int CStandInProgram::Runs() const
{
    // Each run appends one line to runs, so the newline count is the number of runs, 0 before the
    // first.
    return int(Read(QStringLiteral("runs")).count('\n'));
}

// Both the old value and whether the variable was set are kept, because an unset variable and an
// empty one must be restored differently.
CScopedEnvironment::CScopedEnvironment(const char* chName, const QByteArray& value)
    : m_chName(chName)
    , m_previous(qgetenv(chName))
    , m_bHadPrevious(qEnvironmentVariableIsSet(chName))
{
    qputenv(chName, value);
}

CScopedEnvironment::~CScopedEnvironment()
{
    // A variable that was not set before is removed rather than left empty.
    if (m_bHadPrevious)
        qputenv(m_chName, m_previous);
    else
        qunsetenv(m_chName);
}

bool CStandInProgram::StoppedWithItsChild() const
{
    // The hang branch writes the shell's id and its sleeping child's id on one line, separated by
    // a space; anything but exactly two ids, for example when pids was never written, counts as
    // not stopped.
    const QList<QByteArray> listPids = Read(QStringLiteral("pids")).trimmed().split(' ');
    return listPids.size() == 2 && ProcessEndsSoon(listPids[0].toLongLong()) && ProcessEndsSoon(listPids[1].toLongLong());
}

QStringList FilesIn(const QString& strFolder)
{
    // Hidden and System bring in dot files and special files that entryList would otherwise skip;
    // folders are not listed.
    return QDir(strFolder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}
