// The grid, drop-down cell and edit variants: row heights, the search bar's
// label match, drop-down colours and clicks, grouping and the model readers see.
#include "AccountListGrid.h"
#include "AddressListGrid.h"
#include "DestinationComboCell.h"
#include "FolderGrid.h"
#include "GridCell.h"
#include "GridRow.h"
#include "KindComboCell.h"
#include "MailboxListPathEdit.h"
#include "MappingGrid.h"
#include "MappingReviewGrid.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// Same as AddRow but returns the row, so a test can inspect it after the grid owns it.
CGridRow* AddTextRow(CGrid& grid, const QStringList& lstTexts)
{
    CGridRow* pRow = grid.CreateRow(grid.GetColumnCount());
    for (int i = 0; i < lstTexts.size(); ++i)
        pRow->GetItem(i)->SetValue(lstTexts[i]);
    grid.AddRow(pRow);
    return pRow;
}

// Paints the cell into a 200×30 offscreen image, then reads GetTextColor. This checks the colour
// the cell chose while drawing. The painter is declared after the image, so it is destroyed first.
QColor DrawnColour(CGridCell& item)
{
    QImage image(200, 30, QImage::Format_ARGB32);
    QPainter painter(&image);
    CGridDrawContext dc;
    dc.pPainter = &painter;
    item.OnDrawValue(dc, QRect(0, 0, 200, 30));
    return item.GetTextColor();
}
}

// Each grid gets one column and one row. Mapping and account-list grids use 20 px rows and a large
// height twice the plain grid's. The review grid uses 30 px and three times. The table applies the
// grid's row height.
TEST(GridVariants, RowHeights)
{
    CGrid plain;
    CMappingGrid mapping;
    CAccountListGrid list;
    CMappingReviewGrid review;
    for (CGrid* pGrid : QList<CGrid*>{&plain, &mapping, &list, &review})
    {
        pGrid->InsertColumn(0, "A", 100);
        AddTextRow(*pGrid, {"x"});
    }
    const int nPlainLarge = plain.GetLargeRowHeight();
    EXPECT_EQ(mapping.GetRowHeight(), 20);
    EXPECT_EQ(mapping.GetLargeRowHeight(), 2 * nPlainLarge);
    EXPECT_EQ(mapping.GetExtraHierarchyOffset(), 0);
    EXPECT_EQ(list.GetRowHeight(), 20);
    EXPECT_EQ(list.GetLargeRowHeight(), 2 * nPlainLarge);
    EXPECT_EQ(review.GetRowHeight(), 30);
    EXPECT_EQ(review.GetLargeRowHeight(), 3 * nPlainLarge);
    EXPECT_EQ(review.GetTable()->rowHeight(0), 30);
    EXPECT_EQ(list.GetTable()->rowHeight(0), 20);
}

// The filter is matched against the label of a check cell. With case ignored, text anywhere in the
// label matches. Case-sensitive "inbox" misses "INBOX" but "INB" hits it. An empty label is hidden
// by any non-empty filter.
TEST(GridVariants, FilterBarMatchesLabels)
{
    struct Case
    {
        bool bIgnoreCase;
        QString strFilter;
        QString strLabel;
        bool bHidden;
    };
    const Case cases[] = {
        {true, "inbox", "INBOX/Sent", false},
        {true, "sent", "Inbox\\Sent", false},
        {false, "inbox", "INBOX", true},
        {false, "INB", "INBOX", false},
        {true, "a", "", true},
        {false, "a", "", true},
        {true, "zz", "INBOX", true},
    };
    for (const Case& c : cases)
    {
        CFolderGrid folderGrid;
        CAddressListGrid addressGrid;
        // Fresh grids for each case, so no filter or row carries over between cases.
        for (CGrid* pGrid : QList<CGrid*>{&folderGrid, &addressGrid})
        {
            pGrid->InsertColumn(0, "Name", 100);
            pGrid->EnableFilterBar(true, "Search");
            pGrid->SetFilterBarIgnoreCase(c.bIgnoreCase);
            CGridRow* pRow = pGrid->CreateRow(1);
            pRow->ReplaceItem(0, new CGridCheckCell(true, c.strLabel));
            pGrid->AddRow(pRow);
            pGrid->SetFilterBarText(c.strFilter);
            EXPECT_EQ(pGrid->IsRowFilteredOut(0), c.bHidden)
                << c.strFilter.toStdString() << " in " << c.strLabel.toStdString();
            // The filter hides rows; they are still counted and reached.
            EXPECT_EQ(pGrid->GetRowCount(), 1);
        }
    }
}

// Column 0 is the group column, so rows of the same mailbox gather under one group row in
// first-seen order. That gives a@x at 0 (Inbox 1, Sent 2, Drafts 3) and b@x at 4 (Inbox 5). Column
// 3 is hidden.
TEST(GridVariants, FilterBarShowsRowWhenAnyVisibleCellMatchesAndHidesEmptyGroups)
{
    CFolderGrid grid;
    grid.InsertColumn(0, "Mailbox", 100);
    grid.InsertColumn(1, "Folder Path", 100);
    grid.InsertColumn(2, "Item Count", 100);
    grid.InsertColumn(3, "EntryID", 0);
    grid.InsertGroupColumn(0);
    grid.SetColumnVisible(3, false);
    grid.EnableFilterBar(true, "Search..");
    const QList<QStringList> rows = {{"a@x", "Inbox", "3", "INBOX"},
                                     {"a@x", "Sent", "0", "Sent"},
                                     {"b@x", "Inbox", "7", "INBOX"},
                                     {"a@x", "Drafts", "1", "Drafts"}};
    for (const QStringList& row : rows)
        AddTextRow(grid, row);
    // Two group rows, each heading its own rows, in the order the rows came.
    ASSERT_EQ(grid.GetRowCount(), 6);
    EXPECT_TRUE(grid.GetRow(0)->IsGroup());
    EXPECT_EQ(grid.GetRow(0)->GetName(), "a@x");
    EXPECT_EQ(grid.GetRow(3)->GetItem(1)->GetLabel(), "Drafts");
    EXPECT_TRUE(grid.GetRow(4)->IsGroup());
    EXPECT_EQ(grid.GetRow(5)->GetParent(), grid.GetRow(4));

    // "sent" matches only row 2. Its group row 0 stays visible, while b@x's group and row are
    // hidden because nothing under them matches.
    grid.SetFilterBarText("sent");
    EXPECT_FALSE(grid.IsRowFilteredOut(0));
    EXPECT_TRUE(grid.IsRowFilteredOut(1));
    EXPECT_FALSE(grid.IsRowFilteredOut(2));
    EXPECT_TRUE(grid.IsRowFilteredOut(4));
    EXPECT_TRUE(grid.IsRowFilteredOut(5));
    // A hidden column's text does not make a row match.
    grid.SetFilterBarText("b@x");
    EXPECT_TRUE(grid.IsRowFilteredOut(5));
    // An empty filter shows every row, group rows included.
    grid.SetFilterBarText("");
    for (int i = 0; i < grid.GetRowCount(); ++i)
        EXPECT_FALSE(grid.IsRowFilteredOut(i));

    // Removing the last row of a group removes the group row.
    grid.RemoveRow(5);
    EXPECT_EQ(grid.GetRowCount(), 4);
}

// The destination cell's colour depends on whether it still shows the placeholder or an address.
// The kind cell has one colour per kind, and "Public Folder" shares its colour with any unknown
// text.
TEST(GridVariants, DropDownColoursFollowTheText)
{
    CDestinationComboCell mapping(QString("Select..."));
    EXPECT_EQ(DrawnColour(mapping), QColor(255, 0, 0));
    mapping.SetValue(QString("d@x.com"));
    EXPECT_EQ(DrawnColour(mapping), QColor(39, 174, 96));

    CKindComboCell review(QString("Mailbox"));
    EXPECT_EQ(DrawnColour(review), QColor(0, 162, 232));
    review.SetValue(QString("Archive Mailbox"));
    EXPECT_EQ(DrawnColour(review), QColor(240, 147, 43));
    review.SetValue(QString("Public Folder"));
    EXPECT_EQ(DrawnColour(review), QColor(19, 15, 64));
    review.SetValue(QString("Other"));
    EXPECT_EQ(DrawnColour(review), QColor(19, 15, 64));
}

// AllowEdit(false) makes the editor a non-editable combo holding the two options.
TEST(GridVariants, ClickOnDropDownValueOpensTheListAndAChoiceChangesTheCell)
{
    CMappingGrid grid;
    grid.InsertColumn(0, "Source Account", 100);
    grid.InsertColumn(1, "Destination Account", 100);
    grid.resize(400, 200);
    grid.show();
    CGridRow* pRow = grid.CreateRow(2);
    pRow->GetItem(0)->SetValue(QString("s@x"));
    auto* pCombo = new CDestinationComboCell(QString("Select..."));
    pCombo->AllowEdit(false);
    pCombo->AddOption("d1@x");
    pCombo->AddOption("d2@x");
    pRow->ReplaceItem(1, pCombo);
    grid.AddRow(pRow);
    QList<CGridCell*> lstChanged;
    QObject::connect(&grid, &CGrid::ItemChanged, [&](CGridCell* pItem) { lstChanged.append(pItem); });

    // A plain cell's click is not handled; a drop-down cell's is.
    EXPECT_FALSE(pRow->GetItem(0)->OnClickValue(QPoint()));
    // The drop-down's click opens a QComboBox as the index widget of row 0, column 1.
    EXPECT_TRUE(pCombo->OnClickValue(QPoint()));
    QTableWidget* pTable = grid.GetTable();
    auto* pEditor = qobject_cast<QComboBox*>(pTable->indexWidget(pTable->model()->index(0, 1)));
    ASSERT_NE(pEditor, nullptr);
    EXPECT_FALSE(pEditor->isEditable());
    EXPECT_EQ(pEditor->count(), 2);
    pEditor->setCurrentIndex(1);
    // The cell takes a new value only on activated. processEvents lets the queued handling run,
    // after which ItemChanged fires once with this cell and the colour switches to the address
    // colour.
    emit pEditor->activated(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(pCombo->GetLabel(), "d2@x");
    ASSERT_EQ(lstChanged.size(), 1);
    EXPECT_EQ(lstChanged[0], pCombo);
    EXPECT_EQ(DrawnColour(*pCombo), QColor(39, 174, 96));
}

TEST(GridVariants, ModelShowsCellTextsAndSelectedRows)
{
    CAccountListGrid grid;
    // Only column 2 has a width; the other columns are 0 wide and locked, and GetColumnVisible
    // reports them hidden.
    for (int i = 0; i < 8; ++i)
        grid.InsertColumn(i, QString("c%1").arg(i), i == 2 ? 100 : 0);
    for (int i = 0; i < 8; ++i)
        if (i != 2)
            grid.SetColumnLocked(i);
    CGridRow* pRow = grid.CreateRow(8);
    pRow->GetItem(2)->SetValue(QString("box@x"));
    // An integer value reads back as "993" both in the model and in the cell's label.
    pRow->GetItem(4)->SetValue(993);
    grid.AddRow(pRow);
    AddTextRow(grid, {"l", "p", "other@x"});
    const QAbstractItemModel* pModel = grid.GetModel();
    EXPECT_EQ(pModel->rowCount(), 2);
    EXPECT_EQ(pModel->index(0, 2).data().toString(), "box@x");
    EXPECT_EQ(pModel->index(0, 4).data().toString(), "993");
    EXPECT_EQ(pRow->GetItem(4)->GetLabel(), "993");
    EXPECT_FALSE(grid.GetColumnVisible(0));
    EXPECT_TRUE(grid.GetColumnVisible(2));

    // Making row 1 current selects it. RemoveRow takes the row id, and the model drops to one row.
    grid.GetTable()->setCurrentCell(1, 2);
    const QList<CGridRow*> lstSelected = grid.GetSelectedRows();
    ASSERT_EQ(lstSelected.size(), 1);
    EXPECT_EQ(lstSelected[0]->GetItem(2)->GetLabel(), "other@x");
    EXPECT_TRUE(grid.RemoveRow(lstSelected[0]->GetRowId()));
    EXPECT_EQ(pModel->rowCount(), 1);
}

TEST(GridVariants, CheckCellsKeepTheirLabel)
{
    CAddressListGrid grid;
    grid.InsertColumn(0, "Mailbox Name", 400);
    CGridRow* pRow = grid.CreateRow(1);
    auto* pCheck = new CGridCheckCell(true, "a@b.com");
    pRow->ReplaceItem(0, pCheck);
    grid.AddRow(pRow);
    EXPECT_TRUE(pCheck->GetValue().toBool());
    // Unticking changes only the value. The label stays and is what the model shows.
    pCheck->SetValue(false);
    EXPECT_FALSE(pCheck->GetValue().toBool());
    EXPECT_EQ(pCheck->GetLabel(), "a@b.com");
    EXPECT_EQ(grid.GetModel()->index(0, 0).data().toString(), "a@b.com");
}

TEST(GridVariants, EditBrowseFillsTheChosenPath)
{
    CMailboxListPathEdit edit;
    // The filter uses the "description|pattern||" form. The chooser receives "description
    // (pattern)", the default suffix and the OpenFile kind.
    edit.EnableFileBrowseButton("csv", "csv File (*.csv)|*.csv||");
    ST_FILE_CHOOSER seen;
    QString strAnswer = "/tmp/list.csv";
    FileChooser previous = SetFileChooser([&](QWidget*, const ST_FILE_CHOOSER& chooser) {
        seen = chooser;
        return strAnswer;
    });
    edit.OnBrowse();
    EXPECT_EQ(edit.text(), "/tmp/list.csv");
    EXPECT_EQ(seen.strFilter, "csv File (*.csv)");
    EXPECT_EQ(seen.strDefaultSuffix, "csv");
    EXPECT_EQ(seen.nKind, ST_FILE_CHOOSER::OpenFile);
    // A cancelled choice leaves the text.
    strAnswer.clear();
    edit.OnBrowse();
    EXPECT_EQ(edit.text(), "/tmp/list.csv");
    // The previous chooser is put back. EXPECT failures don't return early, so this line always
    // runs.
    SetFileChooser(previous);
}

namespace
{
// A mapping grid of one row whose destination cell offers two addresses.
struct CDropDownGrid
{
    // The grid is shown and exposed before the row is added, so later clicks land on real cell
    // positions.
    CDropDownGrid()
    {
        grid.InsertColumn(0, "Source Account", 150);
        grid.InsertColumn(1, "Destination Account", 150);
        grid.resize(400, 200);
        grid.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&grid));
        CGridRow* pRow = grid.CreateRow(2);
        pRow->GetItem(0)->SetValue(QString("s@x"));
        pCell = new CDestinationComboCell(QString("Select..."));
        pCell->AllowEdit(false);
        pCell->AddOption("d1@x");
        pCell->AddOption("d2@x");
        pRow->ReplaceItem(1, pCell);
        grid.AddRow(pRow);
    }
    QPoint CellCentre(int nColumn) const
    {
        QTableWidget* pTable = grid.GetTable();
        // The centre of row 0's cell in viewport coordinates, which is what mouseClick on the
        // viewport expects.
        return pTable->visualRect(pTable->model()->index(0, nColumn)).center();
    }
    // Clicks the destination cell and waits for its list to open.
    QComboBox* OpenList()
    {
        QTableWidget* pTable = grid.GetTable();
        QTest::mouseClick(pTable->viewport(), Qt::LeftButton, {}, CellCentre(1));
        auto* pEditor = qobject_cast<QComboBox*>(pTable->indexWidget(pTable->model()->index(0, 1)));
        if (pEditor != nullptr) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return pEditor->view()->isVisible(); }));
        }
        return pEditor;
    }
    CMappingGrid grid;
    CDestinationComboCell* pCell = nullptr;
};
}

TEST(GridVariants, DismissedDropDownKeepsTheCellAndOnlyAChoiceChangesIt)
{
    // Each OpenList starts from the cell's current value, so the steps run in order and depend on
    // each other.
    CDropDownGrid fixture;
    QTableWidget* pTable = fixture.grid.GetTable();

    // Esc in the open list, then Esc on the closed editor.
    QComboBox* pEditor = fixture.OpenList();
    ASSERT_NE(pEditor, nullptr);
    // Esc closes the list and a second Esc ends the editor; neither changes the placeholder.
    QTest::keyClick(pEditor->view(), Qt::Key_Escape);
    QTest::keyClick(pEditor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.pCell->GetLabel(), "Select...");

    // The list closed by Esc, then a click elsewhere ends the editor.
    pEditor = fixture.OpenList();
    ASSERT_NE(pEditor, nullptr);
    QTest::keyClick(pEditor->view(), Qt::Key_Escape);
    // A click on column 0 ends the editor, and its index widget is removed.
    QTest::mouseClick(pTable->viewport(), Qt::LeftButton, {}, fixture.CellCentre(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(pTable->indexWidget(pTable->model()->index(0, 1)), nullptr);
    EXPECT_EQ(fixture.pCell->GetLabel(), "Select...");

    // A chosen entry changes the cell.
    pEditor = fixture.OpenList();
    ASSERT_NE(pEditor, nullptr);
    // Two Down presses and Return commit d2@x.
    QTest::keyClick(pEditor->view(), Qt::Key_Down);
    QTest::keyClick(pEditor->view(), Qt::Key_Down);
    QTest::keyClick(pEditor->view(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.pCell->GetLabel(), "d2@x");

    // Dismissing the list of a mapped cell keeps its destination too.
    pEditor = fixture.OpenList();
    ASSERT_NE(pEditor, nullptr);
    // Up moves the highlight, but Esc discards it, so the committed d2@x stays.
    QTest::keyClick(pEditor->view(), Qt::Key_Up);
    QTest::keyClick(pEditor->view(), Qt::Key_Escape);
    QTest::mouseClick(pTable->viewport(), Qt::LeftButton, {}, fixture.CellCentre(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.pCell->GetLabel(), "d2@x");
}

TEST(GridVariants, CheckBoxUnderAGroupRowTogglesWhereItIsDrawn)
{
    // The group column makes the check cell's row row 1, beneath group row 0, and its check box is
    // drawn indented.
    CFolderGrid grid;
    grid.InsertColumn(0, "Mailbox", 100);
    grid.InsertColumn(1, "Folder Path", 200);
    grid.InsertGroupColumn(0);
    grid.resize(400, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    CGridRow* pRow = grid.CreateRow(2);
    pRow->GetItem(0)->SetValue(QString("a@x"));
    auto* pCheck = new CGridCheckCell(true, "Inbox");
    pRow->ReplaceItem(1, pCheck);
    grid.AddRow(pRow);
    ASSERT_EQ(grid.GetRowCount(), 2);

    // Where the box is drawn: the cell's check indicator, with the cell
    // indented below its group row.
    QTableWidget* pTable = grid.GetTable();
    QStyleOptionViewItem option;
    option.initFrom(pTable->viewport());
    option.rect = pTable->visualRect(pTable->model()->index(1, 1));
    // The style's indicator rectangle is recomputed for the cell shifted right by the hierarchy
    // indent plus the extra offset, which is where the box is drawn.
    option.rect.setLeft(option.rect.left() + grid.GetHierarchyIndent() + grid.GetExtraHierarchyOffset());
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = "Inbox";
    const QRect rectBox = pTable->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, pTable);
    ASSERT_TRUE(rectBox.isValid());

    // The first click on the drawn box unticks it and the second ticks it again.
    QTest::mouseClick(pTable->viewport(), Qt::LeftButton, {}, rectBox.center());
    EXPECT_FALSE(pCheck->GetValue().toBool());
    QTest::mouseClick(pTable->viewport(), Qt::LeftButton, {}, rectBox.center());
    EXPECT_TRUE(pCheck->GetValue().toBool());
    // The blank left of the drawn box is no check box.
    const int nShift = grid.GetHierarchyIndent() + grid.GetExtraHierarchyOffset();
    QTest::mouseClick(pTable->viewport(), Qt::LeftButton, {}, rectBox.center() - QPoint(nShift, 0));
    EXPECT_TRUE(pCheck->GetValue().toBool());
}
