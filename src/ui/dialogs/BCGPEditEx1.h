#pragma once
// Path holder of the account dialog's mailbox-list import.
#include "BCGPEdit.h"

class CBCGPEditEx1 : public CBCGPEdit
{
    Q_OBJECT
public:
    using CBCGPEdit::CBCGPEdit;
};
