#pragma once
// Path holder of the main window's mapping CSV export and import.
#include "BrowseEdit.h"

class CMappingCsvPathEdit : public CBrowseEdit
{
    Q_OBJECT
public:
    using CBrowseEdit::CBrowseEdit;
};
