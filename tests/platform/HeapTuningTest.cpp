// Huge-page advice for a large message buffer: given to whole huge pages of
// the buffer's reserved room, and to nothing around it.
#include "HeapTuning.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The flags of the mapping that holds the address, as /proc/self/smaps lists
// them ("rd wr mr ..."), or "" when no mapping holds it.
QByteArray MappingFlags(quintptr nAddress)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    bool bInside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const qsizetype nDash = line.indexOf('-');
        const qsizetype nSpace = line.indexOf(' ');
        if (nDash > 0 && nSpace > nDash) {
            bool bStart = false;
            bool bEnd = false;
            const quintptr nStart = line.left(nDash).toULongLong(&bStart, 16);
            const quintptr nEnd = line.mid(nDash + 1, nSpace - nDash - 1).toULongLong(&bEnd, 16);
            if (bStart && bEnd) {
                bInside = nAddress >= nStart && nAddress < nEnd;
                continue;
            }
        }
        if (bInside && line.startsWith("VmFlags:"))
            return line.mid(8).trimmed();
    }
    return {};
}

bool HasHugePageAdvice(quintptr nAddress)
{
    return MappingFlags(nAddress).split(' ').contains("hg");
}

TEST(PreferHugePages, AdvisesTheWholeHugePagesOfTheReservedRoomOnly)
{
    if (!QFileInfo::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
        GTEST_SKIP() << "this system has no transparent huge pages";
    constexpr quintptr kHugePage = 2 * 1024 * 1024;
    QByteArray buffer;
    buffer.reserve(9 * 1024 * 1024);
    const quintptr nBegin = quintptr(buffer.constData());
    ASSERT_FALSE(HasHugePageAdvice(nBegin + 4 * kHugePage));

    PreferHugePages(buffer);

    // The huge page that holds the first byte is shared with the allocator's
    // own header, and the one after the end with whatever comes next.
    const quintptr nFirstWhole = (nBegin + kHugePage - 1) & ~(kHugePage - 1);
    const quintptr nEndOfWhole = (nBegin + quintptr(buffer.capacity())) & ~(kHugePage - 1);
    EXPECT_TRUE(HasHugePageAdvice(nFirstWhole));
    EXPECT_TRUE(HasHugePageAdvice(nEndOfWhole - 1));
    EXPECT_FALSE(HasHugePageAdvice(nFirstWhole - 1));
    EXPECT_FALSE(HasHugePageAdvice(nEndOfWhole));
}

} // namespace
