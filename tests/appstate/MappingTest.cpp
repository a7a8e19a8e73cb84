/*
 * Tests CFenwarpApp's mapping lists where a destination kind is looked up by source and
 * destination together. It also covers exact kind texts, the order of exact and case-insensitive
 * matches, and the start values.
 */
#include "Fenwarp.h"

#include <gtest/gtest.h>

TEST(Mapping, KindTextsAreExactAndCaseSensitive)
{
    EXPECT_EQ(CFenwarpApp::GetType(QStringLiteral("Archive Mailbox")), 1);
    EXPECT_EQ(CFenwarpApp::GetType(QStringLiteral("Public Folder")), 2);
    // Only the two exact texts give non-zero kinds. Any change of case or spacing, the empty text,
    // and Mailbox all give 0.
    for (const char* text : {"Mailbox", "archive mailbox", "", "Archive Mailbox ", "Public folder"})
        EXPECT_EQ(CFenwarpApp::GetType(QLatin1String(text)), 0) << text;
}

TEST(Mapping, KindsAreLookedUpByTheirPair)
{
    CFenwarpApp app;
    EXPECT_EQ(app.GetSourceType(QStringLiteral("a@src")), 0);
    // Before anything is recorded, every lookup gives 0.
    EXPECT_EQ(app.GetDestType(QStringLiteral("a@src"), QStringLiteral("x@dst")), 0);

    // Two sources share x@dst under different kinds.
    app.AddToMapList(QStringLiteral("a@src"), QStringLiteral("Mailbox"), QStringLiteral("x@dst"),
                     QStringLiteral("Mailbox"));
    app.AddToMapList(QStringLiteral("b@src"), QStringLiteral("Public Folder"), QStringLiteral("x@dst"),
                     QStringLiteral("Archive Mailbox"));
    // The third and fourth pairs differ from the first two only in letter case, so the cases below
    // can tell exact matches from case-insensitive ones.
    app.AddToMapList(QStringLiteral("c@src"), QStringLiteral("Archive Mailbox"), QStringLiteral("X@Dst"),
                     QStringLiteral("Public Folder"));
    app.AddToMapList(QStringLiteral("C@src"), QStringLiteral("Mailbox"), QStringLiteral("x@dst"),
                     QStringLiteral("Archive Mailbox"));
    EXPECT_EQ(app.m_ListSourceMailbox.size(), 4);
    EXPECT_EQ(app.m_ListDestType.size(), 4);
    // A lookup first looks for the exact pair, then for the first recorded pair that matches when
    // ASCII letter case is ignored, and otherwise gives 0. For example, c@src with x@dst has no
    // exact pair, and the third pair (c@src, X@Dst) comes before the fourth (C@src, x@dst), so the
    // result is 2.
    struct Case
    {
        const char* chSource;
        const char* chDestination;
        int nKind;
    } cases[] = {
        {"a@src", "x@dst", 0},
        {"b@src", "x@dst", 1},
        {"B@SRC", "X@DST", 1},   // ASCII letter case ignored when nothing matches exactly
        {"c@src", "X@Dst", 2},
        {"C@src", "x@dst", 1},   // an exact pair wins over an earlier one of other case
        {"c@src", "x@dst", 2},   // no exact pair: the first by letter case
        {"b@src", "y@dst", 0},   // a pair that was never recorded
        {"d@src", "x@dst", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app.GetDestType(QLatin1String(c.chSource), QLatin1String(c.chDestination)), c.nKind)
            << c.chSource << " -> " << c.chDestination;
    // Source lookups follow the same order. B@src has no exact entry and falls to b@src, kind 2.
    // C@src matches its own Mailbox entry exactly and gives 0, although c@src with kind 1 comes
    // earlier.
    EXPECT_EQ(app.GetSourceType(QStringLiteral("b@src")), 2);
    EXPECT_EQ(app.GetSourceType(QStringLiteral("B@src")), 2) << "sources match by the address rule";
    EXPECT_EQ(app.GetSourceType(QStringLiteral("C@src")), 0) << "an exact match wins";

    // ResetMapping clears all four lists, so later lookups give 0.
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
