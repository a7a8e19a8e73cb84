// Reads one EWS answer of a given size and shape, and prints the memory the
// reading took above what the process held before (VmHWM after resetting it,
// minus VmRSS) and its processor time.
// Usage: bench_ews_parse tiny|short|items <megabytes>
//   tiny   an operation response made of empty one-letter elements
//   short  one made of the shortest elements with text that are still read
//   items  a FindItem answer of item ids, as a real server sends them
#include "EwsResponseReader.h"
#include "ProcessMemory.h"


#include <cstdio>
#include <ctime>

namespace {
double CpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

QByteArray Answer(const QByteArray& strShape, qint64 nBytes)
{
    const QByteArray head = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                            "xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
                            "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><s:Body>"
                            "<m:FindItemResponse><m:ResponseMessages><m:FindItemResponseMessage ResponseClass=\"Success\">"
                            "<m:ResponseCode>NoError</m:ResponseCode><m:RootFolder><t:Items>";
    const QByteArray tail = "</t:Items></m:RootFolder></m:FindItemResponseMessage></m:ResponseMessages>"
                            "</m:FindItemResponse></s:Body></s:Envelope>";
    const QByteArray unit = strShape == "tiny"    ? QByteArray("<a/>")
                            : strShape == "short" ? QByteArray("<a>0123456789</a>")
                                                  : "<t:Message><t:ItemId Id=\"AAMkADk0ZjQ3" + QByteArray(140, 'A')
                                      + "\" ChangeKey=\"CQAAABYAAAB" + QByteArray(30, 'B') + "\"/></t:Message>";
    QByteArray document;
    document.reserve(nBytes + unit.size() + head.size() + tail.size());
    document += head;
    while (document.size() + tail.size() < nBytes)
        document += unit;
    document += tail;
    return document;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s tiny|short|items <megabytes>\n", argv[0]);
        return 2;
    }
    CHttpResponse http;
    http.nStatusCode = 200;
    http.body = Answer(argv[1], qint64(QByteArray(argv[2]).toDouble() * 1024 * 1024));

    ResetPeakMemory();
    const qint64 nBeforeKb = ProcessStatusKb("VmRSS:");
    const double dStart = CpuMs();
    bool bOk = false;
    CEwsError error;
    {
        CEwsResponse response;
        bOk = EwsResponseReader::Read(http, response, error);
    }
    const double dCpuMs = CpuMs() - dStart;
    const qint64 nPeakKb = ProcessStatusKb("VmHWM:");
    std::printf("bytes %lld\npeak_delta_kb %lld\ncpu_ms %.0f\nresult %s\n", qint64(http.body.size()),
                nPeakKb - nBeforeKb, dCpuMs, bOk ? "read" : error.strMessage.toUtf8().constData());
    return 0;
}
