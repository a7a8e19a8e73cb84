#pragma once
// Server side of NTLMv2 for the fake HTTPS server: the challenge message and
// the check of the client's answer against the known passwords.
#include <QByteArray>
#include <QMap>
#include <QString>

namespace CFakeNtlm {
// Message type (1, 2 or 3) of a raw NTLM message, 0 when it is none.
int MessageType(const QByteArray& message);
// A type 2 message with a fresh random server challenge (returned too).
QByteArray Challenge(QByteArray& strServerChallenge);
// Checks a type 3 message; mapUsers is keyed by the lower-cased user name.
bool Verify(const QByteArray& message, const QByteArray& strServerChallenge, const QMap<QString, QString>& mapUsers,
            QString& strUser);
} // namespace CFakeNtlm
