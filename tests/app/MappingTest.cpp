/*
 * Tests CFenwarpApp's mapping lists: how kind texts become numbers, how a lookup by a single
 * address picks a kind, and the start values and software name. Each test builds its own
 * CFenwarpApp, so recorded pairs never carry over.
 */
#include "Fenwarp.h"

#include <gtest/gtest.h>

TEST(Mapping, KindTextsAreExactAndCaseSensitive)
{
    // Only the two exact texts give non-zero kinds. Other letter case, a trailing space, the empty
    // text and the plain mailbox text all give 0.
    EXPECT_EQ(CFenwarpApp::GetType(QStringLiteral("Archive Mailbox")), 1);
    EXPECT_EQ(CFenwarpApp::GetType(QStringLiteral("Public Folder")), 2);
    for (const char* text : {"Mailbox", "archive mailbox", "", "Archive Mailbox ", "Public folder"})
        EXPECT_EQ(CFenwarpApp::GetType(QLatin1String(text)), 0) << text;
}

TEST(Mapping, LookupsTakeTheFirstPairAndDefaultToPrimary)
{
    CFenwarpApp app;
    EXPECT_EQ(app.GetSourceType(QStringLiteral("a@src")), 0);
    EXPECT_EQ(app.GetDestType(QStringLiteral("x@dst")), 0);

    app.AddToMapList(QStringLiteral("a@src"), QStringLiteral("Mailbox"), QStringLiteral("x@dst"),
                     QStringLiteral("Archive Mailbox"));
    app.AddToMapList(QStringLiteral("b@src"), QStringLiteral("Public Folder"), QStringLiteral("x@dst"),
                     QStringLiteral("Public Folder"));
    app.AddToMapList(QStringLiteral("b@src"), QStringLiteral("Archive Mailbox"), QStringLiteral("y@dst"),
                     QStringLiteral("Mailbox"));
    // Each AddToMapList call appends one entry to each of the four parallel lists, duplicates
    // included, so three calls give size 3.
    EXPECT_EQ(app.m_ListSourceMailbox.size(), 3);
    EXPECT_EQ(app.m_ListDestType.size(), 3);
    // x@dst is recorded twice, with kinds 1 and then 2. The lookup returns 1, from the earlier
    // pair.
    EXPECT_EQ(app.GetDestType(QStringLiteral("x@dst")), 1) << "the pair added first decides";
    EXPECT_EQ(app.GetSourceType(QStringLiteral("b@src")), 2);
    EXPECT_EQ(app.GetSourceType(QStringLiteral("B@src")), 0) << "names compare case-sensitively";
    // y@dst was recorded as Mailbox, which maps to 0, the same result as an unknown address.
    EXPECT_EQ(app.GetDestType(QStringLiteral("y@dst")), 0);

    // ResetMapping empties all four lists, after which every lookup falls back to 0.
    app.ResetMapping();
    EXPECT_TRUE(app.m_ListSourceMailbox.isEmpty() && app.m_ListSourceType.isEmpty() &&
                app.m_ListDestMailbox.isEmpty() && app.m_ListDestType.isEmpty());
    EXPECT_EQ(app.GetSourceType(QStringLiteral("b@src")), 0);
}

TEST(Mapping, SoftwareNameAndStartValues)
{
    CFenwarpApp app;
    EXPECT_FALSE(app.m_bSaveToDefaultFolder || app.m_bShowGroupOption || app.m_bRemoveDuplicate);
    EXPECT_TRUE(app.m_strExtraFolder.isEmpty());
    app.m_bShowGroupOption = true;
    app.UpdateSoftwareName();
    // UpdateSoftwareName clears m_bShowGroupOption even when it was set beforehand.
    EXPECT_FALSE(app.m_bShowGroupOption);
    EXPECT_EQ(app.GetSoftwareName(), QStringLiteral("Quenmarsh IMAP to Office 365 ver 24.2"));
}
