#pragma once
// Certificates for the tests' TLS servers, made once per test program with
// the openssl command in a temporary folder.
#include <QString>

struct CTestCertificates
{
    bool bOk = false;
    QString strError;
    QString strCaFile;              // the trusted test CA (PEM)
    QString strServerCert;          // localhost / 127.0.0.1, signed by the test CA
    QString strServerKey;
    QString strWrongHostCert;       // "wrong.example", signed by the test CA
    QString strWrongHostKey;
    QString strUntrustedServerCert; // localhost, signed by a CA nobody trusts
    QString strUntrustedServerKey;
};

const CTestCertificates& TestCertificates();
