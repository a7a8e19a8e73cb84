#include "CurlGlobal.h"

#include <curl/curl.h>

bool CCurlGlobal::EnsureInitialised()
{
    // A function-local static is initialised exactly once, also when several
    // threads arrive together.
    static const bool bOk = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return bOk;
}
