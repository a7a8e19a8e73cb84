#pragma once
// The PowerShell scripts of the directory listing: their templates, the
// quoting of values placed into them, and where PowerShell is found.
//
// Values reach a script only inside single-quoted PowerShell strings, through
// ReplaceScriptPlaceholder; the secret of a script never reaches its text: the
// script's first line reads it from PowerShell's standard input, as the
// base64 form of its UTF-8 bytes (one line).
#include <QByteArray>
#include <QList>
#include <QString>

// The placeholders of the templates. "<<SERVIDE_ID>>" and "<<TANENT_ID>>"
// are replaced by the directory listing, "<<TEMP_FILE_PATH>>" by
// ExecuteScript.
inline constexpr const char* kScriptServiceIdPlaceholder = "<<SERVIDE_ID>>";
inline constexpr const char* kScriptTenantIdPlaceholder = "<<TANENT_ID>>";
inline constexpr const char* kScriptTempFilePlaceholder = "<<TEMP_FILE_PATH>>";

// Mailboxes (bGroup false) or unified groups of an app-only login: the secret
// is the Exchange access token.
QString GetAppOnlyDirectoryScript(bool bGroup);
// Unified groups of a basic login: the secret is the administrator's password.
QString GetBasicGroupScript();

// The content of a single-quoted PowerShell string that stands for strValue:
// every character PowerShell takes for a single quote is doubled.
QString EscapePowerShellSingleQuoted(const QString& strValue);
// Replaces every occurrence of strPlaceholder (which stands inside single
// quotes in the templates) with the escaped value.
QString ReplaceScriptPlaceholder(const QString& strScript, const char* chPlaceholder, const QString& strValue);

// What a script's first line reads from standard input.
QByteArray EncodeScriptSecret(const QString& strSecret);

// The PowerShell program: the "PowerShellPath" setting, environment
// variables (%NAME% or ${NAME}) expanded.
QString GetPowerShellPath();
// %NAME% and ${NAME} replaced by the variable's value; unknown names are kept.
QString ExpandEnvironmentStrings(const QString& strText);
