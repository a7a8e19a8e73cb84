#pragma once

class CIMAPChilkatHandler
{
public:
    // Re-opens the process-wide session from the stored account; true when
    // it is logged in again.
    static bool Reconnect();
};
