#pragma once
// Reading the signed content out of a signed message, so that the header of
// the content can be laid over the message's own header: the first part of a
// multipart/signed body, or the content of opaque S/MIME signed data (a CMS
// SignedData structure, which needs no key). Encrypted content is left alone.
#include "MimeHeaderReader.h"

// The content of Content-Type's parameter (quotes removed), "" when absent.
QByteArray GetContentTypeParameter(const QByteArray& contentType, const QByteArray& parameter);

// True and the signed content's own MIME text (header and body) when the
// message with these top-level fields, whose body starts at nBodyStart, is
// signed and readable.
bool GetSignedInnerMime(const QList<ST_MIME_FIELD>& listFields, const QByteArray& mime, qsizetype nBodyStart,
                        QByteArray& innerMime);

// The encapsulated content of a DER or BER encoded CMS SignedData ContentInfo.
bool GetSignedDataContent(const QByteArray& der, QByteArray& content);
