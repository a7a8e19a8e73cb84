/*
 * Checks that the index prefers an exact match, then an ASCII case-insensitive match that returns
 * the first listed variant, and returns -1 for no match or an empty address. IsSameMailbox folds
 * only ASCII letters as well.
 */
#include "MailboxAddressIndex.h"

#include <gtest/gtest.h>

TEST(MailboxAddressIndex, ExactFirstThenAsciiCase)
{
    // Positions 0 and 1 differ only in ASCII case, so a folded look-up must return 0 unless the
    // address matches position 1 exactly.
    const CMailboxAddressIndex index({u"User1@Example.com"_qs, u"user1@example.com"_qs, u"b\u00c9@example.com"_qs,
                                      u"Other@example.com"_qs});
    struct Case
    {
        const char16_t* address;
        qsizetype expected;
    };
    const Case cases[] = {
        {u"User1@Example.com", 0},   // exact wins over the folded match
        {u"user1@example.com", 1},
        {u"USER1@EXAMPLE.COM", 0},   // first of the case variants
        {u"other@EXAMPLE.com", 3},
        {u"b\u00c9@example.com", 2},
        {u"B\u00c9@example.com", 2},
        {u"b\u00e9@example.com", -1}, // only ASCII letters fold
        {u"other@example.co", -1},
        {u"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(index.Find(QString::fromUtf16(c.address)), c.expected) << QString::fromUtf16(c.address).toStdString();
    EXPECT_EQ(index.Count(), 4);
}

TEST(MailboxAddressIndex, IsSameMailbox)
{
    EXPECT_TRUE(CMailboxAddressIndex::IsSameMailbox(u"USER@x.de"_qs, u"user@X.DE"_qs));
    EXPECT_FALSE(CMailboxAddressIndex::IsSameMailbox(u"\u00c4@x.de"_qs, u"\u00e4@x.de"_qs));
    EXPECT_FALSE(CMailboxAddressIndex::IsSameMailbox(u"a@x.de"_qs, u"b@x.de"_qs));
}
