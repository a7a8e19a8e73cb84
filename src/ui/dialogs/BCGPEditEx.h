#pragma once
// Path holder of the main window's mapping CSV export and import.
#include "BCGPEdit.h"

class CBCGPEditEx : public CBCGPEdit
{
    Q_OBJECT
public:
    using CBCGPEdit::CBCGPEdit;
};
