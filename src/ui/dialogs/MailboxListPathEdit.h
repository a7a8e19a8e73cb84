#pragma once
// Path holder of the account dialog's mailbox-list import.
#include "BrowseEdit.h"

class CMailboxListPathEdit : public CBrowseEdit
{
    Q_OBJECT
public:
    using CBrowseEdit::CBrowseEdit;
};
