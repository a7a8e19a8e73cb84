/*
 * Drives the main window through its public handlers, its welcome panels and its buttons, then
 * checks what its three grids (sources, destinations, mapping) hold. File and folder choosers are
 * answered by CScopedBrowse through SetFileChooser, message boxes are captured by CScopedPrompter,
 * and modal dialogs are answered through SetModalRunner, so no test waits for a user. The chooser
 * and modal hooks are put back when a test's scope ends or when the setter is called again with
 * the saved value. Most of the file covers the mapping CSV: the exact text of an export, round
 * trips through a temporary folder, and how an import treats encodings, line ends, quoting and
 * refused lines. Grid contents are always compared as text, read cell by cell through the Cell and
 * Column helpers.
 */
#include "BrowseEdit.h"
#include "ButtonFullColour.h"
#include "DialogSupport.h"
#include "Fenwarp.h"
#include "GridCell.h"
#include "GridColumns.h"
#include "GridRow.h"
#include "GridText.h"
#include "ImapAccountForm.h"
#include "LoginTypeDialog.h"
#include "MailboxSelectionDialog.h"
#include "MainWindow.h"
#include "MappingCsv.h"
#include "O365TestPeer.h"
#include "ShellOpen.h"
#include "TestSupport.h"
#include "TextFiles.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Reads one cell's text through GetGridCellText on the grid's model; the row and column are passed
// on unchecked.
QString Cell(const CGrid& grid, int nRow, int nColumn)
{
    return GetGridCellText(grid.GetModel(), nRow, nColumn);
}

// Collects one column from top to bottom, one entry per row, so a whole column can be compared
// with a QStringList literal in one expectation; an empty grid gives an empty list.
QStringList Column(const CGrid& grid, int nColumn)
{
    QStringList list;
    for (int nRow = 0; nRow < grid.GetRowCount(); ++nRow)
        list.append(Cell(grid, nRow, nColumn));
    return list;
}

// Selects the item without a click, so the remove commands see a selection; an item must exist at
// that row and column, since QTableWidget::item returns null for an empty cell.
void SelectCell(const CGrid& grid, int nRow, int nColumn)
{
    grid.GetTable()->item(nRow, nColumn)->setSelected(true);
}

// Answers the folder and file choosers of the path edit.
class CScopedBrowse
{
public:
    // Installs a chooser that records the kind and title of each request and answers with
    // strAnswer; an empty QString acts as the user cancelling, which the export test shows writes
    // nothing.
    explicit CScopedBrowse(QString strAnswer)
    {
        // SetFileChooser returns the chooser it replaces; keeping it lets the destructor restore
        // it, so scopes that follow each other leave the hook as they found it.
        m_previous = SetFileChooser([this, strAnswer](QWidget*, const ST_FILE_CHOOSER& chooser) {
            m_listModes.append(chooser.nKind);
            m_listTitles.append(chooser.strTitle);
            return strAnswer;
        });
    }
    // Restores the earlier chooser; C++ destroys locals in reverse order, so later scopes unwind
    // before earlier ones.
    ~CScopedBrowse() { SetFileChooser(m_previous); }
    // Kinds of chooser asked for, in call order; tests compare them with ST_FILE_CHOOSER values
    // such as ChooseFolder and OpenFile.
    QList<int> m_listModes;
    // Titles of the choosers asked for, in the same order as m_listModes.
    QStringList m_listTitles;

private:
    // The chooser in force before this object was built.
    FileChooser m_previous;
};

class MainWindowTest : public ::testing::Test
{
protected:
    // Runs theApp.UpdateSoftwareName before each test, before any window is built.
    void SetUp() override { theApp.UpdateSoftwareName(); }

    // Two sources (one mapped), two destinations (one unused).
    void Fill(CMainWindow& dlg)
    {
        // alice's password holds a comma, so her exported line must quote it; she is mapped to
        // bob, the first destination.
        dlg.AddSourceRow("alice", "pw,a", "alice@src.test", "imap.src.test", 993, 1, "", 0);
        dlg.AddMappingRow("alice@src.test", "bob@dst.test");
        // carol uses port 143 with SSL off and a proxy, and her empty destination leaves her
        // mapping cell at Select....
        dlg.AddSourceRow("carol", "pwc", "carol@src.test", "imap.src.test", 143, 0, "proxy.test", 1080);
        dlg.AddMappingRow("carol@src.test", "");
        dlg.AddDestinationRow("admin@dst.test", "apw", "bob@dst.test", "");
        // The second destination carries a tenant and no source maps to it, so the export writes
        // it on a line of its own.
        dlg.AddDestinationRow("client-id", "secret", "dave@dst.test", "tenant.test");
        // Called once the rows are in: it fills the mapping grid's destination lists from the
        // destination grid, and the tests call it again after every batch of adds.
        dlg.AddItemInDropList();
    }
    // Uses isHidden rather than isVisible, so the answer does not depend on whether the window was
    // ever shown.
    bool Visible(QWidget* pWidget) const { return !pWidget->isHidden(); }
};
} // namespace

TEST_F(MainWindowTest, WelcomePanelsStandInForEmptyLists)
{
    CMainWindow dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Quenmarsh IMAP to Office 365 ver 24.2"));
    // Eight flags in order: source panel, source grid, destination panel, destination grid,
    // mapping panel, mapping grid, then the controls with ids 1007 and 1008.
    auto state = [&] {
        return QList<bool>{Visible(&dlg.m_dlgWelcomeSource),  Visible(&dlg.m_gridSource),
                           Visible(&dlg.m_dlgWelcomeDestination), Visible(&dlg.m_gridDestination),
                           Visible(&dlg.m_dlgWelcomeMapping), Visible(&dlg.m_gridMapping),
                           Visible(dlg.ControlById(1007)),     Visible(dlg.ControlById(1008))};
    };
    // Empty window: each welcome panel stands in for its grid, and both numbered controls are
    // hidden.
    EXPECT_EQ(state(), (QList<bool>{true, false, true, false, true, false, false, false}));

    dlg.AddSourceRow("alice", "pw", "alice@src.test", "imap.test", 993, 1, "", 0);
    dlg.AddMappingRow("alice@src.test", "");
    dlg.AddItemInDropList();
    // A source alone swaps the source panel for its grid; with no destination, the mapping grid
    // stays hidden behind its panel.
    EXPECT_EQ(state(), (QList<bool>{false, true, true, false, true, false, false, false}));

    dlg.AddDestinationRow("admin", "pw", "bob@dst.test", "");
    dlg.AddItemInDropList();
    // A destination as well shows the destination grid, the mapping grid and both numbered
    // controls.
    EXPECT_EQ(state(), (QList<bool>{false, true, false, true, false, true, true, true}));

    dlg.OnRemoveAllDestinations(); // remove all destinations
    // Removing every destination brings back the destination and mapping panels and hides the
    // numbered controls, while the source grid stays.
    EXPECT_EQ(state(), (QList<bool>{false, true, true, false, true, false, false, false}));

    // The panels' texts and buttons.
    EXPECT_EQ(dlg.m_dlgWelcomeSource.m_btnNextStep->text(), QStringLiteral("Add"));
    // Each panel has its own next-step caption: Add for sources, Connect for destinations, Import
    // from CSV for the mapping.
    EXPECT_EQ(dlg.m_dlgWelcomeDestination.m_btnNextStep->text(), QStringLiteral("Connect"));
    EXPECT_EQ(dlg.m_dlgWelcomeMapping.m_btnNextStep->text(), QStringLiteral("Import from CSV"));
    // Only the mapping panel offers the sample file button.
    EXPECT_TRUE(dlg.m_dlgWelcomeSource.m_btnSampleCsv->isHidden());
    EXPECT_FALSE(dlg.m_dlgWelcomeMapping.m_btnSampleCsv->isHidden());
    EXPECT_EQ(dlg.m_dlgWelcomeMapping.m_btnSampleCsv->text(), QStringLiteral("Download Sample CSV File"));
    EXPECT_EQ(dlg.m_dlgWelcomeSource.GetInvitationText(),
              QStringLiteral("Add single/multiple IMAP mailbox(es) for migration."));
    // Mapping panel buttons at its bottom right, side by side.
    const QSize size = dlg.m_dlgWelcomeMapping.size();
    // Next-step button is 100 by 20, its right edge 10 pixels in and its bottom 15 pixels up; for
    // a 600 by 400 panel it starts at (490, 365).
    EXPECT_EQ(dlg.m_dlgWelcomeMapping.m_btnNextStep->geometry(),
              QRect(size.width() - 110, size.height() - 35, 100, 20));
    // Sample button is 200 by 20 and ends at width − 125, leaving a 15 pixel gap before the
    // next-step button at width − 110.
    EXPECT_EQ(dlg.m_dlgWelcomeMapping.m_btnSampleCsv->geometry(),
              QRect(size.width() - 325, size.height() - 35, 200, 20));
}

// Only ASCII letters are folded when comparing: É matches É exactly, but é never matches É.
TEST_F(MainWindowTest, FindItemIgnoresOnlyAsciiCase)
{
    CMainWindow dlg;
    dlg.AddDestinationRow("a", "b", "Bob@Dst.Test", "");
    dlg.AddDestinationRow("a", "b", QStringLiteral("\u00C9mile@dst.test"), "");
    EXPECT_TRUE(CMainWindow::FindItem("bob@dst.test", &dlg.m_gridDestination, 2));
    EXPECT_TRUE(CMainWindow::FindItem("BOB@DST.TEST", &dlg.m_gridDestination, 2));
    // The É is the same in query and cell; only the ASCII letters MILE differ in case, and those
    // are folded.
    EXPECT_TRUE(CMainWindow::FindItem(QStringLiteral("\u00C9MILE@dst.test"), &dlg.m_gridDestination, 2));
    EXPECT_FALSE(CMainWindow::FindItem(QStringLiteral("\u00E9mile@dst.test"), &dlg.m_gridDestination, 2));
    // Column 0 holds the login "a", so a mailbox is found only when the search looks in column 2.
    EXPECT_FALSE(CMainWindow::FindItem("bob@dst.test", &dlg.m_gridDestination, 0));
}

TEST_F(MainWindowTest, DropDownsFollowTheDestinationList)
{
    CMainWindow dlg;
    Fill(dlg);
    // The mapping grid's column 2 shows the mapped destination, or Select... when there is none.
    EXPECT_EQ(Column(dlg.m_gridMapping, 2), (QStringList{"bob@dst.test", "Select..."}));
    CGridCell* pItem = dlg.m_gridMapping.GetRow(0)->GetItem(2);
    // Each mapping cell offers every destination mailbox in grid order, and typing is off, so a
    // value can only come from the list.
    EXPECT_EQ(pItem->GetOptions(), (QStringList{"bob@dst.test", "dave@dst.test"}));
    EXPECT_FALSE(pItem->IsAllowEdit());

    // A third source mapped to the same destination; then the destination goes.
    dlg.AddSourceRow("erin", "pw", "erin@src.test", "imap.src.test", 993, 1, "", 0);
    // Mapped in capitals; the cell keeps the text exactly as given.
    dlg.AddMappingRow("erin@src.test", "BOB@dst.test");
    dlg.AddItemInDropList();
    // The three mapping rows follow source order, each keeping the spelling it was given.
    EXPECT_EQ(Column(dlg.m_gridMapping, 2), (QStringList{"bob@dst.test", "Select...", "BOB@dst.test"}));
    SelectCell(dlg.m_gridDestination, 0, 2);
    // Removing bob resets every mapping that named it, in any case, and rebuilds each list from
    // the destinations left.
    dlg.OnRemoveSelectedDestinations();
    EXPECT_EQ(Column(dlg.m_gridDestination, 2), QStringList{"dave@dst.test"});
    EXPECT_EQ(Column(dlg.m_gridMapping, 2), (QStringList{"Select...", "Select...", "Select..."}));
    // With only dave left, every mapping cell offers just dave.
    EXPECT_EQ(dlg.m_gridMapping.GetRow(0)->GetItem(2)->GetOptions(), QStringList{"dave@dst.test"});
}

TEST_F(MainWindowTest, RemoveCommandsKeepSourcesAndMappingInStep)
{
    CMainWindow dlg;
    Fill(dlg);
    // Two cells of one mapping row selected: the row goes once, with its source.
    SelectCell(dlg.m_gridMapping, 1, 0);
    // Two selected cells of the same row must not remove two rows.
    SelectCell(dlg.m_gridMapping, 1, 2);
    // carol's mapping row goes, and her source row goes with it.
    dlg.OnRemoveSelectedMappings();
    EXPECT_EQ(Column(dlg.m_gridMapping, 0), QStringList{"alice@src.test"});
    EXPECT_EQ(Column(dlg.m_gridSource, 2), QStringList{"alice@src.test"});

    CMainWindow other;
    Fill(other);
    SelectCell(other.m_gridSource, 0, 2);
    // Removing a source also removes its mapping row, keeping the two grids row for row.
    other.OnRemoveSelectedSources();
    EXPECT_EQ(Column(other.m_gridSource, 2), QStringList{"carol@src.test"});
    EXPECT_EQ(Column(other.m_gridMapping, 0), QStringList{"carol@src.test"});

    // Remove All under the mapping grid empties the sources too, not the destinations.
    other.OnRemoveAllMappings();
    EXPECT_EQ(other.m_gridSource.GetRowCount(), 0);
    EXPECT_EQ(other.m_gridMapping.GetRowCount(), 0);
    // Both destinations stay.
    EXPECT_EQ(other.m_gridDestination.GetRowCount(), 2);
    // With no sources left, the source welcome panel is shown again.
    EXPECT_FALSE(other.m_dlgWelcomeSource.isHidden());
}

TEST_F(MainWindowTest, MappingCsvExportWritesTheThreeKindsOfLines)
{
    CMainWindow empty;
    const QString strHeader = CMappingCsv::Header();
    // An empty window exports the header and nothing else.
    EXPECT_EQ(empty.GetMappingCsvText(), strHeader);
    // Eleven commas, so twelve fields per line, the count the import checks each record against.
    EXPECT_EQ(strHeader.count(QLatin1Char(',')), 11);
    EXPECT_TRUE(strHeader.startsWith(QStringLiteral("Source IMAP Mailbox,Source Login Account,")));

    CMainWindow dlg;
    Fill(dlg);
    dlg.AddSourceRow("erin", "pe", "erin@src.test", "imap.src.test", 993, 1, "", 0);
    // Named in capitals: the same destination as the listed one.
    dlg.AddMappingRow("erin@src.test", "BOB@dst.test");
    dlg.AddItemInDropList();
    EXPECT_EQ(dlg.GetMappingCsvText(),
              strHeader + "alice@src.test,alice,\"pw,a\",imap.src.test,993,1,,0,bob@dst.test,admin@dst.test,apw,\n"
                          "carol@src.test,carol,pwc,imap.src.test,143,0,proxy.test,1080,,,,\n"
                          "erin@src.test,erin,pe,imap.src.test,993,1,,0,bob@dst.test,admin@dst.test,apw,\n"
                          ",,,,,,,,dave@dst.test,client-id,secret,tenant.test\n");

    // Month, day, hour, minute and second are written without leading zeros, as the 3, 7, 9, 5 and
    // 0 in the name show.
    EXPECT_EQ(CMainWindow::GetMappingCsvFileName(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 0))),
              QStringLiteral("Quenmarsh - Sample _QMH2024_3_7_9_5_0.csv"));
}

TEST_F(MainWindowTest, MappingCsvRoundTripKeepsEveryValue)
{
    // A temporary folder that the test writes into and lists.
    CTempFolder folder;
    CMainWindow dlg;
    dlg.AddSourceRow("alice", "pw,a", "alice@src.test", "imap.src.test", 993, 1, "", 0);
    dlg.AddMappingRow("alice@src.test", "BOB@DST.TEST");
    // A login holding quotes and a password with blanks at both ends, both of which the export
    // must keep.
    dlg.AddSourceRow("carol \"c\"", "  blanks at both ends ", "carol@src.test", "imap.src.test", 143, 0,
                     "proxy.test", 1080);
    dlg.AddMappingRow("carol@src.test", "");
    dlg.AddSourceRow("dora", QStringLiteral("\"quoted\", p\u00E4ss"), "dora@src.test", "imap.src.test", 993, 1, "", 0);
    dlg.AddMappingRow("dora@src.test", "bob@dst.test");
    // Values over several lines whose first line, on its own, reads as 12
    // fields: a password with nine commas before its line end, and a tenant
    // pasted with its line end.
    dlg.AddSourceRow("eve", "1,2,3,4,5,6,7,8,9,10\nend", "eve@src.test", "imap.src.test", 993, 1, "", 0);
    dlg.AddMappingRow("eve@src.test", "");
    dlg.AddDestinationRow("admin@dst.test", " apw", "bob@dst.test", "");
    // A password with a comma, a quote and a trailing blank, and a tenant ending in a line feed.
    dlg.AddDestinationRow("client-id", "se,cr\"et ", "dave@dst.test", "tenant.test\n");
    dlg.AddItemInDropList();
    {
        // Export through the folder chooser; a cancel writes nothing.
        CScopedBrowse cancel{QString()};
        dlg.OnExportMappingCsv();
        // The cancelled chooser leaves the folder without any file.
        EXPECT_TRUE(QDir(folder.Path()).entryList(QDir::Files).isEmpty());
    }
    CScopedBrowse browse{folder.Path()};
    dlg.OnExportMappingCsv();
    // The export asks only for a folder, once; the file name is never asked for.
    EXPECT_EQ(browse.m_listModes, QList<int>{ST_FILE_CHOOSER::ChooseFolder});
    EXPECT_EQ(browse.m_listTitles, QStringList{"Select Path"});
    const QStringList listFiles = QDir(folder.Path()).entryList(QDir::Files);
    ASSERT_EQ(listFiles.size(), 1);
    // The name starts with the same prefix that GetMappingCsvFileName builds.
    EXPECT_TRUE(listFiles[0].startsWith(QStringLiteral("Quenmarsh - Sample _QMH")));
    const QString strPath = folder.FilePath(listFiles[0]);
    // Masks off the owner and user read and write bits; any group or other permission left over
    // makes the result non-empty and fails the test.
    EXPECT_EQ(QFile::permissions(strPath) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                              QFileDevice::WriteUser),
              QFileDevice::Permissions());
    QByteArray bytes;
    QString strError;
    ASSERT_TRUE(ReadFileBytes(strPath, bytes, strError));
    // The file holds exactly the export text passed through EncodeUtf16Le.
    EXPECT_EQ(bytes, EncodeUtf16Le(dlg.GetMappingCsvText()));

    // Imported into an empty window, as written and as UTF-8 without a
    // signature: the same grids, every value as it was.
    const struct
    {
        const char* chName;
        QByteArray bytes;
    } forms[] = {{"u16.csv", bytes}, {"u8.csv", DecodeUtf16Le(bytes).toUtf8()}};
    for (const auto& form : forms)
    {
        SCOPED_TRACE(form.chName);
        ASSERT_TRUE(folder.WriteFile(form.chName, form.bytes));
        CMainWindow target;
        // Import asks for the file through this chooser.
        CScopedBrowse open{folder.FilePath(form.chName)};
        CScopedPrompter prompter;
        target.OnImportMappingCsv();
        // Neither form raises a message box.
        EXPECT_TRUE(prompter.Boxes().isEmpty());
        for (int nCol = 0; nCol < SourceGridColumnCount; ++nCol)
            EXPECT_EQ(Column(target.m_gridSource, nCol), Column(dlg.m_gridSource, nCol)) << nCol;
        for (int nCol = 0; nCol < DestinationGridColumnCount; ++nCol)
            EXPECT_EQ(Column(target.m_gridDestination, nCol), Column(dlg.m_gridDestination, nCol)) << nCol;
        EXPECT_EQ(Column(target.m_gridMapping, MappingGridColumnDestination),
                  (QStringList{"bob@dst.test", "Select...", "bob@dst.test", "Select..."}));
        // Exporting the imported window gives the same text, proving no value changed on the way.
        EXPECT_EQ(target.GetMappingCsvText(), dlg.GetMappingCsvText());
    }

    // A file of plain values is read as the unquoted form always was, and
    // written back byte for byte.
    CMainWindow clean;
    Fill(clean);
    // Drops the comma from alice's password so that no value needs quotes.
    clean.m_gridSource.GetRow(0)->GetItem(SourceGridColumnPassword)->SetValue(QStringLiteral("pwa"));
    const QString strPlain = clean.GetMappingCsvText();
    EXPECT_FALSE(strPlain.contains(QLatin1Char('"')));
    ASSERT_TRUE(folder.WriteFile("clean.csv", EncodeUtf16Le(strPlain)));
    CMainWindow target;
    CScopedBrowse open{folder.FilePath("clean.csv")};
    CScopedPrompter prompter;
    target.OnImportMappingCsv();
    EXPECT_TRUE(prompter.Boxes().isEmpty());
    // Plain values come back unchanged, so re-exporting gives the same text.
    EXPECT_EQ(target.GetMappingCsvText(), strPlain);
}

TEST_F(MainWindowTest, MappingCsvImportCases)
{
    CTempFolder folder;
    const QString strHeader = CMappingCsv::Header();
    // A header and three data lines, with a blank line at the end.
    const QString strBody =
        // blanks around fields, a proxy port with letters after its digits
        " a@src.test , a , pa , imap.test , 143 , 1 , , 12x ,Bob@dst.test,admin,apw,\n"
        // the same source again in other case: its destination is still added
        "A@SRC.TEST,x,y,z,1,1,,0,carol@dst.test,admin,apw,\n"
        // a destination only, already listed in other case: nothing new
        ",,,,,,,,BOB@DST.TEST,other,other,\n"
        "\n";
    // Replaces every LF with the given line end, so one body serves each line-end form.
    auto lineEnds = [](QString str, const char* chEnd) { return str.replace("\n", QLatin1String(chEnd)); };
    const QString strFormat =
        QStringLiteral("CSV file is not in proper format. Please click on \u201cGenerate sample file\u201d button to "
                       "get the sample CSV again.");
    // The four 8-bit and UTF-16 forms with CR LF or CR are taken; a leading FF FE or EF BB BF
    // signature makes the whole file refused with the format message.
    struct Case
    {
        const char* chName;
        QByteArray bytes;
        QString strExpectedBox; // "" when the import goes through
    } cases[] = {
        {"utf16-crlf", EncodeUtf16Le(lineEnds(strHeader + strBody, "\r\n")), ""},
        {"utf16-cr", EncodeUtf16Le(lineEnds(strHeader + strBody, "\r")), ""},
        {"8bit-crlf", Encode8Bit(lineEnds(strHeader + strBody, "\r\n")), ""},
        {"8bit-cr", Encode8Bit(lineEnds(strHeader + strBody, "\r")), ""},
        {"bom", QByteArray("\xFF\xFE", 2) + EncodeUtf16Le(strHeader + strBody), strFormat},
        {"utf8sig", QByteArray("\xEF\xBB\xBF") + (strHeader + strBody).toUtf8(), strFormat},
    };
    // Each case writes its own file and imports into a fresh window, so no row carries over
    // between cases.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chName);
        const QString strPath = folder.FilePath(QString::fromLatin1(c.chName) + ".csv");
        ASSERT_TRUE(folder.WriteFile(QString::fromLatin1(c.chName) + ".csv", c.bytes));
        CMainWindow dlg;
        CScopedBrowse open{strPath};
        CScopedPrompter prompter;
        dlg.OnImportMappingCsv();
        if (!c.strExpectedBox.isEmpty())
        {
            // A refused file gives one box and imports no source at all.
            ASSERT_EQ(prompter.Boxes().size(), 1);
            EXPECT_EQ(prompter.Boxes()[0].strText, c.strExpectedBox);
            EXPECT_EQ(dlg.m_gridSource.GetRowCount(), 0);
            continue;
        }
        EXPECT_TRUE(prompter.Boxes().isEmpty());
        EXPECT_EQ(Column(dlg.m_gridSource, 2), QStringList{"a@src.test"});
        // Blanks around fields are trimmed, giving 143.
        EXPECT_EQ(Cell(dlg.m_gridSource, 0, SourceGridColumnPort), QStringLiteral("143"));
        // 12x gives 12: the leading digits are read and the rest dropped.
        EXPECT_EQ(Cell(dlg.m_gridSource, 0, SourceGridColumnProxyPort), QStringLiteral("12"));
        EXPECT_EQ(Cell(dlg.m_gridSource, 0, SourceGridColumnPassword), QStringLiteral("pa"));
        EXPECT_EQ(Column(dlg.m_gridDestination, 2), (QStringList{"Bob@dst.test", "carol@dst.test"}));
        // Only the first source gets a mapping row, mapped to Bob.
        EXPECT_EQ(Column(dlg.m_gridMapping, 2), QStringList{"Bob@dst.test"});
    }

    // Text in 8 bits: valid UTF-8 is read as UTF-8, anything else byte by byte.
    const QString strAccents = strHeader + QStringLiteral("j\u00FCrgen@src.test,j,p\u00E4ss,imap,993,1,,0,,,,\n");
    // The same text as UTF-8 and as 8-bit both give ü and ä.
    for (const bool bUtf8 : {true, false})
    {
        ASSERT_TRUE(folder.WriteFile("accents.csv", bUtf8 ? strAccents.toUtf8() : Encode8Bit(strAccents)));
        CMainWindow dlg;
        CScopedBrowse open{folder.FilePath("accents.csv")};
        CScopedPrompter prompter;
        dlg.OnImportMappingCsv();
        EXPECT_EQ(Column(dlg.m_gridSource, 2), QStringList{QStringLiteral("j\u00FCrgen@src.test")}) << bUtf8;
        EXPECT_EQ(Column(dlg.m_gridSource, 1), QStringList{QStringLiteral("p\u00E4ss")}) << bUtf8;
    }

    // Lines that cannot be taken are named with their reason and the line of
    // the file they start on (a quoted value may span lines); the others are
    // taken.
    const QString strBad = strHeader + "ok1@src.test,a,b,imap,993,1,,0,,,,\n"
                                       "span@src.test,a,\"p\r\nw\",imap,993,1,,0,,,,\n"
                                       "big@src.test,a,b,imap,99999999999,1,,0,,,,\n"
                                       "letters@src.test,a,b,imap,imap,1,,0,,,,\n"
                                       "zero@src.test,a,b,imap,0,1,,0,,,,\n"
                                       "proxy@src.test,a,b,imap,993,1,px,-1,,,,\n"
                                       "comma@src.test,a,b,c,imap,993,1,,0,,,,\n"
                                       "\"open@src.test,a,b,imap,993,1,,0,,,,\n"
                                       "ok2@src.test,a,b,imap,65535,1,px,65535,,,,\n";
    ASSERT_TRUE(folder.WriteFile("bad.csv", EncodeUtf16Le(strBad)));
    CMainWindow dlg;
    CScopedBrowse open{folder.FilePath("bad.csv")};
    CScopedPrompter prompter;
    dlg.OnImportMappingCsv();
    // Four rows taken: span with its line break kept inside the password, open with its unclosed
    // quote as part of the mailbox, and ok2 with port and proxy port both at 65535.
    EXPECT_EQ(Column(dlg.m_gridSource, 2),
              (QStringList{"ok1@src.test", "span@src.test", "\"open@src.test", "ok2@src.test"}));
    EXPECT_EQ(Cell(dlg.m_gridSource, 1, SourceGridColumnPassword), QStringLiteral("p\r\nw"));
    ASSERT_EQ(prompter.Boxes().size(), 1);
    // Ports must be 1 to 65535 and proxy ports 0 to 65535; comma's extra field makes 13; each
    // reason is paired with the line its record starts on.
    EXPECT_EQ(prompter.Boxes()[0].strText,
              QStringLiteral("These lines of the CSV file were not imported:\n"
                             "line 5: the port \"99999999999\" is not a number from 1 to 65535\n"
                             "line 6: the port \"imap\" is not a number from 1 to 65535\n"
                             "line 7: the port \"0\" is not a number from 1 to 65535\n"
                             "line 8: the proxy port \"-1\" is not a number from 0 to 65535\n"
                             "line 9: it holds 13 fields instead of 12"));

    // A missing file.
    CMainWindow other;
    // The chooser names a file that was never written.
    CScopedBrowse missing{folder.FilePath("missing.csv")};
    CScopedPrompter prompterMissing;
    other.OnImportMappingCsv();
    ASSERT_EQ(prompterMissing.Boxes().size(), 1);
    // The box begins with the fixed message about the file not being accessible.
    EXPECT_TRUE(prompterMissing.Boxes()[0].strText.startsWith(
        QStringLiteral("CSV file is not accessible. Either this file is shared or corrupted \n ")));
}

TEST_F(MainWindowTest, MappingCsvQuoteThatNeverClosesLosesNoLine)
{
    // A quote that is not closed on its line pairs with a quote further
    // down; a record that then spans lines without being 12 fields is read
    // again line by line: each line that is a record of its own is taken,
    // as plain values (a quote that never closes is a character of the
    // value), and each refused line is named by its own line.
    CTempFolder folder;
    const QString strHeader = CMappingCsv::Header();
    const struct
    {
        const char* chName;
        QString strBody;
        QStringList listSources;
        QStringList listPasswords;
        QString strRefused; // the lines named, "" when no box
    } cases[] = {
        {"open quote, then three good lines, one with a quoted comma",
         "\"open@src.test,a,b,imap,993,1,,0,,,,\n"
         "three@src.test,a,b,imap,993,1,,0,,,,\n"
         "four@src.test,a,\",pw\",imap,993,1,,0,,,,\n"
         "five@src.test,a,b,imap,993,1,,0,,,,\n",
         {"\"open@src.test", "three@src.test", "four@src.test", "five@src.test"},
         {"b", "b", ",pw", "b"},
         ""},
        {"a refused line among them",
         "\"open@src.test,a,b,imap,993,1,,0,,,,\n"
         "three@src.test,a,b,imap,imap,1,,0,,,,\n"
         "four@src.test,a,\",pw\",imap,993,1,,0,,,,\n"
         "five@src.test,a,b,imap,993,1,,0,,,,\n",
         {"\"open@src.test", "four@src.test", "five@src.test"},
         {"b", ",pw", "b"},
         "line 3: the port \"imap\" is not a number from 1 to 65535"},
        {"the last record's quote never closes",
         "one@src.test,a,b,imap,993,1,,0,,,,\n"
         "two@src.test,a,\"p\r\nw\",imap,993,1,,0,,,,\n"
         "last@src.test,a,\"p,w,imap,993,1,,0,,,,",
         {"one@src.test", "two@src.test"},
         {"b", "p\r\nw"},
         "line 5: it holds 13 fields instead of 12"},
    };
    // Each case rewrites quote.csv and imports into a fresh window.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chName);
        ASSERT_TRUE(folder.WriteFile("quote.csv", EncodeUtf16Le(strHeader + c.strBody)));
        CMainWindow dlg;
        CScopedBrowse open{folder.FilePath("quote.csv")};
        CScopedPrompter prompter;
        dlg.OnImportMappingCsv();
        // Mailboxes and passwords are compared row by row, in the order the rows were taken.
        EXPECT_EQ(Column(dlg.m_gridSource, SourceGridColumnMailbox), c.listSources);
        EXPECT_EQ(Column(dlg.m_gridSource, SourceGridColumnPassword), c.listPasswords);
        if (c.strRefused.isEmpty())
        {
            // On failure the first box's text is printed, to show which line was named.
            EXPECT_TRUE(prompter.Boxes().isEmpty()) << prompter.Boxes().value(0).strText.toStdString();
            continue;
        }
        ASSERT_EQ(prompter.Boxes().size(), 1);
        // The box is the fixed heading followed by the named lines.
        EXPECT_EQ(prompter.Boxes()[0].strText,
                  QStringLiteral("These lines of the CSV file were not imported:\n") + c.strRefused);
    }
}

TEST_F(MainWindowTest, MappingCsvLineThatIsARecordOfItsOwnIsNotTakenIntoAValue)
{
    // A stray quote at the start of a field pairs with the next quote that a
    // comma follows (here the one that opens a password quoted by the
    // export); the lines between would make one record of 12 fields, with
    // whole lines of the file inside its login. Lines that are records of
    // their own are read as such, each on its own line.
    CTempFolder folder;
    const QString strHeader = CMappingCsv::Header();
    const struct
    {
        const char* chName;
        QString strBody;
        QStringList listSources;
        QStringList listLogins;
    } cases[] = {
        {"a whole line between",
         "open@src.test,\"login,pw,imap,993,1,,0,,,,\n"
         "three@src.test,t,pw3,imap,993,1,,0,,,,\n"
         "k@src.test,k,\",pw\",imap,993,1,,0,,,,\n",
         {"open@src.test", "three@src.test", "k@src.test"},
         {"\"login", "t", "k"}},
        {"the next line closes it",
         "open@src.test,\"login,pw,imap,993,1,,0,,,,\n"
         "k@src.test,k,\",pw\",imap,993,1,,0,,,,\n",
         {"open@src.test", "k@src.test"},
         {"\"login", "k"}},
    };
    for (const auto& c : cases)
    {
        // Each case runs with LF and with CR LF line ends.
        for (const char* chLineEnd : {"\n", "\r\n"})
        {
            // chLineEnd[1] is non-zero only for the two-character CR LF.
            SCOPED_TRACE(std::string(c.chName) + (chLineEnd[1] ? " CR LF" : " LF"));
            // Copies the text first, since QString::replace changes the string it is called on.
            const QString strText = QString(strHeader + c.strBody).replace("\n", QLatin1String(chLineEnd));
            ASSERT_TRUE(folder.WriteFile("stray.csv", EncodeUtf16Le(strText)));
            CMainWindow dlg;
            CScopedBrowse open{folder.FilePath("stray.csv")};
            CScopedPrompter prompter;
            dlg.OnImportMappingCsv();
            EXPECT_EQ(Column(dlg.m_gridSource, SourceGridColumnMailbox), c.listSources);
            // open keeps its stray quote as a character of its login; the other logins read plain.
            EXPECT_EQ(Column(dlg.m_gridSource, SourceGridColumnLoginAccount), c.listLogins);
            // The last row's password is the exported ,pw with its surrounding quotes removed.
            EXPECT_EQ(Cell(dlg.m_gridSource, int(c.listSources.size()) - 1, SourceGridColumnPassword),
                      QStringLiteral(",pw"));
            EXPECT_TRUE(prompter.Boxes().isEmpty()) << prompter.Boxes().value(0).strText.toStdString();
        }
    }
}

TEST_F(MainWindowTest, MappingCsvImportKeepsPlainValuesAndRefusesAnUnreadableSsl)
{
    CTempFolder folder;
    // Imported through the mapping panel's "Import from CSV", clicked.
    auto import = [&](const char* chName, const QString& strText, CScopedPrompter& prompter,
                      CMainWindow& dlg) {
        EXPECT_TRUE(folder.WriteFile(chName, EncodeUtf16Le(strText)));
        CScopedBrowse open{folder.FilePath(chName)};
        dlg.show();
        QTest::mouseClick(dlg.m_dlgWelcomeMapping.m_btnNextStep, Qt::LeftButton);
        // Returns every box raised since the prompter was created.
        return prompter.Boxes();
    };
    const QString strHeader = CMappingCsv::Header();
    {
        // A plain line, no comma in any value: the password in quotes is the
        // password, quotes and all. SSL fields other than 0 and 1 are refused.
        CMainWindow dlg;
        CScopedPrompter prompter;
        const auto boxes = import("plain.csv",
                                  strHeader + "q@src.test,q,\"secret\",imap.test,993,1,,0,bob@dst.test,admin,\"apw\",\n"
                                              "t@src.test,t,pw,imap.test,993,TRUE,,0,,,,\n"
                                              "y@src.test,y,pw,imap.test,993,yes,,0,,,,\n"
                                              "e@src.test,e,pw,imap.test,993,,,0,,,,\n",
                                  prompter, dlg);
        // A value without a comma keeps its quotes as characters, so the password is "secret" with
        // its quotes.
        EXPECT_EQ(Column(dlg.m_gridSource, SourceGridColumnPassword), QStringList{"\"secret\""});
        EXPECT_EQ(Column(dlg.m_gridDestination, DestinationGridColumnPassword), QStringList{"\"apw\""});
        ASSERT_EQ(boxes.size(), 1);
        // Only the first line is taken; TRUE, yes and an empty field are each refused by the line
        // they sit on.
        EXPECT_EQ(boxes[0].strText, QStringLiteral("These lines of the CSV file were not imported:\n"
                                                   "line 3: the SSL field \"TRUE\" is not 0 or 1\n"
                                                   "line 4: the SSL field \"yes\" is not 0 or 1\n"
                                                   "line 5: the SSL field \"\" is not 0 or 1"));

        // The export writes that password in its quoted form, which reads
        // back to the same password.
        const QString strExported = dlg.GetMappingCsvText();
        // The export doubles each inner quote and wraps the whole value, so "secret" becomes
        // """secret""".
        EXPECT_TRUE(strExported.contains(QStringLiteral("q@src.test,q,\"\"\"secret\"\"\",imap.test,")));
        CMainWindow again;
        CScopedPrompter prompterAgain;
        EXPECT_TRUE(import("exported.csv", strExported, prompterAgain, again).isEmpty());
        // Reading that export and exporting again gives the same text.
        EXPECT_EQ(again.GetMappingCsvText(), strExported);
    }
    {
        // Many refused lines: the message names the first ten and counts the rest.
        QString strText = strHeader;
        // 250 lines, each with TRUE in its SSL field, so all of them are refused.
        for (int i = 0; i < 250; ++i)
            strText += QStringLiteral("u%1@src.test,u,pw,imap.test,993,TRUE,,0,,,,\n").arg(i);
        CMainWindow dlg;
        CScopedPrompter prompter;
        const auto boxes = import("many.csv", strText, prompter, dlg);
        ASSERT_EQ(boxes.size(), 1);
        const QStringList listLines = boxes[0].strText.split(QLatin1Char('\n'));
        // One heading, ten named lines and one count line; 250 minus 10 gives the 240 counted.
        ASSERT_EQ(listLines.size(), 12) << boxes[0].strText.toStdString();
        EXPECT_EQ(listLines[1], QStringLiteral("line 2: the SSL field \"TRUE\" is not 0 or 1"));
        EXPECT_EQ(listLines[10], QStringLiteral("line 11: the SSL field \"TRUE\" is not 0 or 1"));
        EXPECT_EQ(listLines[11], QStringLiteral("... and 240 more lines"));
        // Refused lines add no rows.
        EXPECT_EQ(dlg.m_gridSource.GetRowCount(), 0);
    }
}

TEST_F(MainWindowTest, MappingCsvKeepsLineBreaksInValues)
{
    // Client secrets holding LF, CR LF and CR, pasted into the account
    // dialog, and source passwords holding them too: the export of the
    // grids, imported into an empty window through the mapping panel, gives
    // every row and value back.
    CO365TestPeer peer;
    QString strError;
    ASSERT_TRUE(peer.Start(strError)) << strError.toStdString();
    // One value with LF, one with CR LF and one ending in CR, used both as client secrets and as
    // source passwords.
    const QStringList listValues{"pa\nss", "pa\r\nss", "secret\r"};
    const QStringList listMailboxes{CO365TestPeer::kAdmin, CO365TestPeer::kUser, CO365TestPeer::kMember1};
    int nAccount = 0;
    // Builds a client id that ends in the account index, 0 to 2.
    auto clientId = [](int i) { return QStringLiteral("11112222-3333-4444-5555-00000000000%1").arg(i); };
    // Answers the login-type dialog with Cancel, fills the account dialog by keystrokes with the
    // secret pasted from the clipboard so its line breaks arrive through the paste, and cancels
    // any other dialog.
    const ModalRunner previous = SetModalRunner([&](QDialog& dialog) {
        if (auto* pType = dynamic_cast<CLoginTypeDialog*>(&dialog))
        {
            pType->OnBnClickedCancel(); // modern authentication, as chosen at the start
            return int(IDCANCEL);
        }
        auto* pAccounts = dynamic_cast<CMailboxSelectionDialog*>(&dialog);
        if (pAccounts == nullptr)
            return int(IDCANCEL);
        pAccounts->show();
        QTest::keyClicks(pAccounts->m_editServer, CO365TestPeer::kTenantDomain);
        QTest::keyClicks(pAccounts->m_editLogin, clientId(nAccount));
        QGuiApplication::clipboard()->setText(listValues[nAccount]);
        QTest::keyClick(pAccounts->m_editPassword, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClicks(pAccounts->m_editMailbox, listMailboxes[nAccount]);
        // The spy is created before the click, so a signal emitted during the click is still
        // counted.
        QSignalSpy spy(pAccounts, &CMailboxSelectionDialog::WorkerFinished);
        QTest::mouseClick(pAccounts->m_btnAdd, Qt::LeftButton);
        // Waits up to 120 seconds only when the signal has not come yet; a timeout cancels.
        if (spy.count() == 0 && !spy.wait(120000))
            return int(IDCANCEL);
        pAccounts->WaitForWorker();
        // A successful check closes the dialog through a posted message.
        if (!QTest::qWaitFor([pAccounts] { return !pAccounts->isVisible(); }, 10000))
            return int(IDCANCEL);
        // Returns the dialog's own result after it has closed itself.
        return pAccounts->result();
    });

    CTempFolder folder;
    CMainWindow dlg;
    CScopedPrompter prompterAccounts;
    // nAccount is captured by reference, so the runner reads the index of the current loop turn.
    for (nAccount = 0; nAccount < listValues.size(); ++nAccount)
    {
        // Registers this client id and secret with the peer before connecting, so the dialog's
        // check of them can succeed.
        peer.m_pTokens->AddApplication(QString::fromLatin1(CO365TestPeer::kTenantId), clientId(nAccount),
                                       listValues[nAccount]);
        dlg.OnConnectDestinations();
        const QString strSource = QStringLiteral("u%1@src.test").arg(nAccount);
        dlg.AddSourceRow(QStringLiteral("u%1").arg(nAccount), listValues[nAccount], strSource, "imap.test", 993, 1, "",
                         0);
        dlg.AddMappingRow(strSource, listMailboxes[nAccount]);
    }
    // Restores the earlier runner before the export and import, which need no dialog.
    SetModalRunner(previous);
    EXPECT_TRUE(prompterAccounts.Boxes().isEmpty()) << prompterAccounts.Boxes().value(0).strText.toStdString();
    dlg.AddItemInDropList();
    // The destination passwords hold the line breaks unchanged after the dialog.
    ASSERT_EQ(Column(dlg.m_gridDestination, DestinationGridColumnPassword), listValues);
    {
        CScopedBrowse browse{folder.Path()};
        // Exports inside a scope, so the folder chooser is restored before the file chooser below
        // is installed.
        dlg.OnExportMappingCsv();
    }
    const QStringList listFiles = QDir(folder.Path()).entryList(QDir::Files);
    ASSERT_EQ(listFiles.size(), 1);

    CMainWindow target;
    target.show();
    CScopedBrowse open{folder.FilePath(listFiles[0])};
    CScopedPrompter prompter;
    // An empty window shows the mapping panel, so its button runs the import.
    QTest::mouseClick(target.m_dlgWelcomeMapping.m_btnNextStep, Qt::LeftButton);
    EXPECT_TRUE(prompter.Boxes().isEmpty());
    EXPECT_EQ(Column(target.m_gridSource, SourceGridColumnPassword), listValues);
    EXPECT_EQ(Column(target.m_gridDestination, DestinationGridColumnPassword), listValues);
    EXPECT_EQ(Column(target.m_gridMapping, MappingGridColumnDestination), listMailboxes);
    // Re-exporting gives the same text, so every line break came back.
    EXPECT_EQ(target.GetMappingCsvText(), dlg.GetMappingCsvText());
    target.hide();
}

TEST_F(MainWindowTest, SampleFileHoldsOnlyTheHeader)
{
    CTempFolder folder;
    CMainWindow dlg;
    CScopedBrowse browse{folder.Path()};
    // The sample button asks for a folder, as the chooser answer shows.
    dlg.m_dlgWelcomeMapping.m_btnSampleCsv->click();
    const QStringList listFiles = QDir(folder.Path()).entryList(QDir::Files);
    ASSERT_EQ(listFiles.size(), 1);
    QByteArray bytes;
    QString strError;
    ASSERT_TRUE(ReadFileBytes(folder.FilePath(listFiles[0]), bytes, strError));
    // The sample file is the header alone, as UTF-16 little endian.
    EXPECT_EQ(bytes, EncodeUtf16Le(CMappingCsv::Header()));
}

TEST_F(MainWindowTest, ClosingAsksAndKeysDoNothing)
{
    CMainWindow dlg;
    Fill(dlg);
    dlg.show();
    {
        // The prompter answers No to the close question.
        CScopedPrompter prompter({IDNO});
        // Escape, Return and Enter on control 1007 neither close the window nor raise a prompt.
        for (int nKey : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(dlg.ControlById(1007), Qt::Key(nKey));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(prompter.Boxes().isEmpty());
        // close() asks; No keeps the window and its rows, and close returns false.
        EXPECT_FALSE(dlg.close());
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_EQ(prompter.Boxes().size(), 1);
        EXPECT_EQ(prompter.Boxes()[0].strText, QStringLiteral("Are you sure, you want to close the application?"));
        EXPECT_EQ(dlg.m_gridSource.GetRowCount(), 2);
    }
    CScopedPrompter prompter({IDYES});
    // Yes lets the close go through, after one prompt.
    EXPECT_TRUE(dlg.close());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(prompter.Boxes().size(), 1);
}

TEST_F(MainWindowTest, TabGoesThroughTheWindowAsItReadsAndLeavesEveryGrid)
{
    // Looks up a control by its numeric id.
    auto button = [](const CMainWindow& dlg, int nID) { return dlg.ControlById(nID); };
    {
        // Empty lists: the welcome panels' buttons.
        CMainWindow dlg;
        dlg.show();
        // Walks the Tab order starting at control 1044.
        const QList<QWidget*> listChain = TabChain(button(dlg, 1044));
        // Empty lists: the four top controls, then each panel's buttons, the mapping panel's
        // sample button before its next-step button.
        EXPECT_EQ(listChain, (QList<QWidget*>{button(dlg, 1044), button(dlg, 1045), button(dlg, 1046),
                                              button(dlg, 1047), dlg.m_dlgWelcomeSource.m_btnNextStep,
                                              dlg.m_dlgWelcomeDestination.m_btnNextStep, dlg.m_dlgWelcomeMapping.m_btnSampleCsv,
                                              dlg.m_dlgWelcomeMapping.m_btnNextStep}))
            << WidgetNames(listChain).toStdString();
    }
    CMainWindow dlg;
    Fill(dlg);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QList<QWidget*> listChain = TabChain(button(dlg, 1044));
    // With rows, each grid's table comes first and is followed by that grid's buttons, in window
    // order.
    EXPECT_EQ(listChain,
              (QList<QWidget*>{button(dlg, 1044), button(dlg, 1045), button(dlg, 1046), button(dlg, 1047),
                               dlg.m_gridSource.GetTable(), button(dlg, 1001), button(dlg, 1002), button(dlg, 1003),
                               dlg.m_gridDestination.GetTable(), button(dlg, 1004), button(dlg, 1005),
                               button(dlg, 1006), dlg.m_gridMapping.GetTable(), button(dlg, 1011), button(dlg, 1012),
                               button(dlg, 1008), button(dlg, 1009), button(dlg, 1007)}))
        << WidgetNames(listChain).toStdString();

    // From a cell clicked in each grid, one Tab reaches the grid's first button.
    const struct
    {
        CGrid* pGrid;
        int nColumn;
        int nNextButton;
    } grids[] = {{&dlg.m_gridSource, SourceGridColumnMailbox, 1001},
                 {&dlg.m_gridDestination, DestinationGridColumnMailbox, 1004},
                 {&dlg.m_gridMapping, MappingGridColumnSource, 1011}};
    for (const auto& grid : grids)
    {
        QTableWidget* pTable = grid.pGrid->GetTable();
        // Clicks the middle of row 1's cell, giving the table focus.
        QTest::mouseClick(pTable->viewport(), Qt::LeftButton, {},
                          pTable->visualItemRect(pTable->item(1, grid.nColumn)).center());
        ASSERT_EQ(QApplication::focusWidget(), pTable);
        // Tab leaves the table rather than moving to the next cell.
        QTest::keyClick(pTable, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), button(dlg, grid.nNextButton)) << grid.nNextButton;
    }
}

TEST_F(MainWindowTest, TopButtonsOpenTheConfiguredPages)
{
    // Page addresses come from these settings, which are scoped to the test.
    CScopedSettings settings({{"ProductHomePage", "https://home.test/"},
                              {"HowToUsePage", "https://video.test/"},
                              {"ContactPage", "https://contact.test/"}});
    QStringList listOpened;
    // Records each address instead of opening it.
    const ShellOpener previous = SetShellOpener([&](const QString& str) {
        listOpened.append(str);
        return true;
    });
    CMainWindow dlg;
    // Control 1046 is left out: it opens no page, and its tooltip reads About.
    for (int nID : {1044, 1045, 1047})
        static_cast<QPushButton*>(dlg.ControlById(nID))->click();
    EXPECT_EQ(listOpened, (QStringList{"https://home.test/", "https://video.test/", "https://contact.test/"}));
    EXPECT_EQ(dlg.ControlById(1046)->toolTip(), QStringLiteral("About"));
    // Puts back the opener that was in force.
    SetShellOpener(previous);
}

TEST_F(MainWindowTest, MigrateChecksTheMappingFirst)
{
    QStringList listOpened;
    // Records each modal's class name and cancels it.
    const ModalRunner previous = SetModalRunner([&](QDialog& dlg) {
        listOpened.append(QString::fromLatin1(dlg.metaObject()->className()));
        return int(IDCANCEL);
    });
    CMainWindow dlg;
    {
        CScopedPrompter prompter;
        // An empty window refuses to migrate with the first message.
        dlg.OnSetFilterAndMigrate();
        ASSERT_EQ(prompter.Boxes().size(), 1);
        EXPECT_EQ(prompter.Boxes()[0].strText, QStringLiteral("Please add source and map it with the destination"));
    }
    dlg.AddSourceRow("alice", "pw", "alice@src.test", "imap.src.test", 993, 1, "", 0);
    dlg.AddMappingRow("alice@src.test", "");
    dlg.AddSourceRow("carol", "pw", "carol@src.test", "imap.src.test", 993, 1, "", 0);
    dlg.AddMappingRow("carol@src.test", "");
    dlg.AddDestinationRow("admin", "pw", "bob@dst.test", "");
    dlg.AddItemInDropList();
    {
        CScopedPrompter prompter;
        // Sources exist but none is mapped: a different message.
        dlg.OnSetFilterAndMigrate();
        ASSERT_EQ(prompter.Boxes().size(), 1);
        EXPECT_EQ(prompter.Boxes()[0].strText, QStringLiteral("Please map source with target"));
    }
    // Map one source by choosing from its list.
    dlg.m_gridMapping.GetRow(0)->GetItem(MappingGridColumnDestination)->SetValue(QStringLiteral("bob@dst.test"));
    {
        CScopedPrompter prompter({IDNO});
        // With one of two sources mapped, a warning asks first; No stops before any dialog opens.
        dlg.OnSetFilterAndMigrate();
        ASSERT_EQ(prompter.Boxes().size(), 1);
        EXPECT_TRUE(prompter.Boxes()[0].strText.startsWith(
            QStringLiteral("Some of source files/mailboxes are not mapped with the destination;")));
        EXPECT_TRUE(listOpened.isEmpty());
    }
    {
        // Yes opens the review; its Cancel ends the command.
        CScopedPrompter prompter({IDYES});
        // Yes opens the review dialog, and its Cancel ends the command.
        dlg.OnSetFilterAndMigrate();
        EXPECT_EQ(listOpened, QStringList{"CMappingReviewDialog"});
    }
    SetModalRunner(previous);
    // The command leaves both mapping rows in place.
    EXPECT_EQ(dlg.m_gridMapping.GetRowCount(), 2);
}

TEST_F(MainWindowTest, AddCommandsSkipAccountsAlreadyListed)
{
    // What the next modal returns; nResult defaults to IDOK.
    struct Answer
    {
        QString strLogin, strPassword, strServer;
        QStringList listMailboxes;
        int nResult = IDOK;
    } answer;
    // Fills whichever account form opens from answer and returns its result.
    const ModalRunner previous = SetModalRunner([&](QDialog& dlg) {
        if (auto* pImap = dynamic_cast<CImapAccountForm*>(&dlg))
        {
            pImap->m_strLogin = answer.strLogin;
            pImap->m_strPassword = answer.strPassword;
            pImap->m_strServer = answer.strServer;
            // Every source the form adds uses port 993 with SSL and a proxy on port 1080.
            pImap->m_stImapInfo = ST_IMAP_INFO{993, true, QStringLiteral("proxy.test"), 1080};
            return answer.nResult;
        }
        if (auto* pAccounts = dynamic_cast<CMailboxSelectionDialog*>(&dlg))
        {
            pAccounts->m_strLogin = answer.strLogin;
            pAccounts->m_strPassword = answer.strPassword;
            pAccounts->m_strServer = answer.strServer;
            pAccounts->m_listMailboxes = answer.listMailboxes;
            return answer.nResult;
        }
        // Any other dialog is given IDOK.
        return int(IDOK); // the login-type choice
    });
    CMainWindow dlg;

    // Assigning a braced list builds a new Answer, so nResult is back to IDOK unless the list
    // gives it.
    answer = {"Dave@src.test", "first", "imap.test", {}};
    dlg.m_dlgWelcomeSource.m_btnNextStep->click(); // the panel's "Add"
    // The same mailbox in other case is skipped.
    answer = {"dave@SRC.test", "second", "imap.test", {}};
    static_cast<QPushButton*>(dlg.ControlById(1001))->click();
    // A cancelled form adds nothing.
    answer = {"erin@src.test", "third", "imap.test", {}, IDCANCEL};
    dlg.OnAddSource();
    ASSERT_EQ(dlg.m_gridSource.GetRowCount(), 1);
    // Columns 0 to 7: login, password, mailbox, server, port, SSL, proxy and proxy port; the
    // mailbox comes from the login.
    EXPECT_EQ(QStringList({Cell(dlg.m_gridSource, 0, 0), Cell(dlg.m_gridSource, 0, 1), Cell(dlg.m_gridSource, 0, 2),
                           Cell(dlg.m_gridSource, 0, 3), Cell(dlg.m_gridSource, 0, 4), Cell(dlg.m_gridSource, 0, 5),
                           Cell(dlg.m_gridSource, 0, 6), Cell(dlg.m_gridSource, 0, 7)}),
              QStringList({"Dave@src.test", "first", "Dave@src.test", "imap.test", "993", "1", "proxy.test", "1080"}));
    EXPECT_EQ(Column(dlg.m_gridMapping, 0), QStringList{"Dave@src.test"});
    // The new source gets a mapping row at Select....
    EXPECT_EQ(Column(dlg.m_gridMapping, 2), QStringList{"Select..."});

    answer = {"admin@dst.test", "apw", "", {"a@dst.test", "b@dst.test"}};
    dlg.m_dlgWelcomeDestination.m_btnNextStep->click(); // the panel's "Connect"
    answer = {"client", "secret", "tenant.test", {"B@DST.test", "c@dst.test"}};
    dlg.OnConnectDestinations();
    EXPECT_EQ(Column(dlg.m_gridDestination, 2), (QStringList{"a@dst.test", "b@dst.test", "c@dst.test"}));
    // Each destination keeps the login of the connection that added it.
    EXPECT_EQ(Column(dlg.m_gridDestination, 0), (QStringList{"admin@dst.test", "admin@dst.test", "client"}));
    // Only the second connection gave a tenant.
    EXPECT_EQ(Column(dlg.m_gridDestination, 3), (QStringList{"", "", "tenant.test"}));
    // The mapping cell's list is refreshed with all three destinations.
    EXPECT_EQ(dlg.m_gridMapping.GetRow(0)->GetItem(2)->GetOptions(),
              (QStringList{"a@dst.test", "b@dst.test", "c@dst.test"}));
    // Both lists hold rows: the mapping grid and its commands show.
    EXPECT_FALSE(dlg.m_gridMapping.isHidden());
    EXPECT_TRUE(dlg.m_dlgWelcomeMapping.isHidden());
    SetModalRunner(previous);
}

TEST_F(MainWindowTest, EnterOnAPanelButtonDoesNothing)
{
    CMainWindow dlg;
    dlg.show();
    // An empty answer cancels any chooser, and m_listModes records whether one opened.
    CScopedBrowse browse{QString()};
    for (QPushButton* pButton : {static_cast<QPushButton*>(dlg.m_dlgWelcomeMapping.m_btnNextStep),
         static_cast<QPushButton*>(dlg.m_dlgWelcomeMapping.m_btnSampleCsv)})
    {
        pButton->setFocus();
        // Return, Enter and Escape go to each focused panel button.
        for (int nKey : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(pButton, Qt::Key(nKey));
    }
    // No key opened a chooser.
    EXPECT_TRUE(browse.m_listModes.isEmpty());
    // Escape did not close the window.
    EXPECT_TRUE(dlg.isVisible());
    // A click does run the command.
    dlg.m_dlgWelcomeMapping.m_btnNextStep->click();
    // A click runs the import, which asks for a file to open.
    EXPECT_EQ(browse.m_listModes, QList<int>{ST_FILE_CHOOSER::OpenFile});
    dlg.hide();
}
