#pragma once

class CImapSessionReconnect
{
public:
    // Re-opens the process-wide session from the stored account; true when
    // it is logged in again. Read marks that the old session lost go out
    // again on the new one (CSessionReadMarks).
    static bool Reconnect();
};
