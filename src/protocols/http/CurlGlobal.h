#pragma once
// libcurl's process-wide set-up (its TLS library, its resolver), which must
// run once before the first transfer and never while another thread is inside
// libcurl. Every CHttpsClient asks for it before it creates its handle; the
// first call does the work, later calls return at once. It is never undone:
// clients may live until the process ends.
class CCurlGlobal
{
public:
    // False when libcurl could not be set up; then no transfer can work.
    static bool EnsureInitialised();
};
