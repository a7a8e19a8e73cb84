#pragma once

class CImapSessionReconnect
{
public:
    // Re-opens the process-wide session from the stored account; true when
    // it is logged in again.
    static bool Reconnect();
};
