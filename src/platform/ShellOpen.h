#pragma once
// Opens web pages and mail links through the desktop, like the shell verb
// "open". Replaceable so that tests can see what would be opened.
#include <QString>
#include <functional>

using ShellOpener = std::function<bool(const QString& strTarget)>;
ShellOpener SetShellOpener(ShellOpener opener);
bool ShellOpen(const QString& strTarget);
