#pragma once
// Text and list types the whole program is written in.
#include <QList>
#include <QString>

using CString = QString;
template <typename T>
using CList = QList<T>;
