/*
 * Builds the main window and keeps its three grids consistent: the source list, the destination
 * list and the mapping grid, where each row pairs one source mailbox with a destination chosen
 * from a drop-down. CreateControls makes the buttons, labels and the hidden path edit, registers
 * each one by its id and wires the buttons to the commands. OnInitDialog then sets up the grids,
 * styles and tab order; it needs every control to be registered already. Commands that change a
 * list finish through UpdateAllGridData, AddItemInDropList or ShowPopup, which decide what shows.
 * Closing always asks for confirmation first.
 */
#include "MainWindow.h"

#include "AboutDialog.h"
#include "AppArtwork.h"
#include "AppSettings.h"
#include "ButtonFullColour.h"
#include "DestinationComboCell.h"
#include "DialogSupport.h"
#include "EnterEscFilter.h"
#include "Fenwarp.h"
#include "GridCell.h"
#include "GridColumns.h"
#include "GridRow.h"
#include "GridText.h"
#include "MailboxAddressIndex.h"
#include "MappingCsvPathEdit.h"
#include "MessageBox.h"
#include "ShellOpen.h"

#include <QCloseEvent>
#include <QLabel>

namespace {
// Also the face colour of the four top buttons, so that they blend into the window.
const QColor kWindowBackground(244, 248, 249);

// Dialog units of the window's 8 pt font to pixels.
QRect DluRect(int nLeft, int nTop, int nWidth, int nHeight)
{
    // Integer scaling: 3/2 across and 13/8 down. For example, DluRect(24, 28, 319, 144) gives x
    // 36, y 45 (364/8 truncated), width 478 (957/2) and height 234.
    return QRect(nLeft * 3 / 2, nTop * 13 / 8, nWidth * 3 / 2, nHeight * 13 / 8);
}

const QRect kSourceArea = DluRect(24, 28, 319, 144);        // 1037
const QRect kDestinationArea = DluRect(352, 28, 316, 144);  // 1038
const QRect kMappingArea = DluRect(24, 181, 644, 145);      // 1039
const QRect kSourceGridRect = DluRect(26, 56, 293, 106);    // 1024
const QRect kDestinationGridRect = DluRect(356, 56, 294, 106); // 1025
const QRect kMappingGridRect = DluRect(24, 193, 627, 110);  // 1026

QString SelectText()
{
    // The mapping cell text that means no destination is chosen; AddItemInDropList and
    // GetMappingCsvText compare against it.
    return QString::fromLatin1(kSelectText);
}

CGridColors MakeGridColours()
{
    CGridColors colors;
    colors.m_clrBackground = QColor(254, 254, 254);
    colors.m_clrText = QColor(52, 73, 94);
    colors.m_clrHeader = QColor(236, 240, 241);
    colors.m_clrSelection = QColor(253, 253, 253);
    colors.m_clrGroupBackground = QColor(255, 255, 255);
    return colors;
}

CGridCell* TextItem(const QString& strText, bool bReadOnly)
{
    // The caller takes ownership of the new cell, which is handed to a row through ReplaceItem.
    auto* pItem = new CGridCell(strText);
    pItem->AllowEdit(!bReadOnly);
    return pItem;
}
} // namespace

CMainWindow::CMainWindow(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint)
{
    // CreateControls must come first, because OnInitDialog finds every control through
    // ControlById, and that returns nullptr for an id that has not been registered.
    CreateControls();
    new CEnterEscFilter(this); // owned by the window
    OnInitDialog();
}

CMainWindow::~CMainWindow() = default;

void CMainWindow::CreateControls()
{
    // DluRect(0, 0, 675, 335) gives a fixed 1012 by 544 pixel window.
    setFixedSize(DluRect(0, 0, 675, 335).size());
    UseDialogFont(this);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kWindowBackground);
    setPalette(palette);

    // Every widget added here is recorded by id; later code reaches it only through ControlById,
    // never through a separate member.
    auto addControl = [this](int nID, QWidget* pWidget, const QRect& rect) {
        pWidget->setGeometry(rect);
        m_mapControls.insert(nID, pWidget);
    };
    addControl(1073, new QLabel(this), DluRect(22, 4, 41, 15));
    addControl(1027, new QLabel(this), DluRect(25, 38, 229, 15));
    addControl(1028, new QLabel(this), DluRect(357, 37, 229, 16));
    // As wide as the mapping area, so that the whole sentence shows.
    addControl(1029, new QLabel(this), DluRect(25, 172, 643, 19));

    struct ButtonPlace
    {
        int nID;
        QRect rect;
    };
    // Each id that has a handler below must appear in this table, because the connect loop casts
    // the registered widget to QPushButton.
    const ButtonPlace buttons[] = {
        {1044, DluRect(581, 0, 17, 17)},  {1045, DluRect(598, 0, 17, 17)},  {1046, DluRect(615, 0, 18, 17)},
        {1047, DluRect(633, 0, 17, 17)},  {1001, DluRect(320, 56, 16, 14)}, {1002, DluRect(320, 69, 16, 14)},
        {1003, DluRect(320, 83, 16, 14)}, {1004, DluRect(651, 56, 16, 14)}, {1005, DluRect(651, 69, 16, 14)},
        {1006, DluRect(651, 83, 16, 14)}, {1011, DluRect(652, 193, 16, 14)}, {1012, DluRect(652, 207, 16, 14)},
        {1008, DluRect(356, 314, 103, 14)}, {1009, DluRect(460, 314, 103, 14)}, {1007, DluRect(564, 314, 103, 14)},
    };
    for (const ButtonPlace& place : buttons)
    {
        auto* pButton = new CButtonFullColour(this);
        // With auto-default off, a button that has focus does not become the dialog's default
        // button for Enter.
        pButton->setAutoDefault(false);
        addControl(place.nID, pButton, place.rect);
    }
    // This edit stays hidden; export and import use it only to run its browse dialog and read back
    // the path that was picked.
    m_editBrowse = new CMappingCsvPathEdit(this);
    addControl(1032, m_editBrowse, DluRect(145, 314, 40, 14));
    m_editBrowse->hide();

    // 15 buttons map to 15 commands. The lambda captures the member-function pointer, so one loop
    // can connect them all.
    const QMap<int, void (CMainWindow::*)()> handlers = {
        {1001, &CMainWindow::OnAddSource},  {1002, &CMainWindow::OnRemoveSelectedSources},
        {1003, &CMainWindow::OnRemoveAllSources},  {1004, &CMainWindow::OnConnectDestinations},
        {1005, &CMainWindow::OnRemoveSelectedDestinations},  {1006, &CMainWindow::OnRemoveAllDestinations},
        {1011, &CMainWindow::OnRemoveSelectedMappings}, {1012, &CMainWindow::OnRemoveAllMappings},
        {1007, &CMainWindow::OnSetFilterAndMigrate},  {1008, &CMainWindow::OnExportMappingCsv},
        {1009, &CMainWindow::OnImportMappingCsv},  {1044, &CMainWindow::OnHomePage},
        {1045, &CMainWindow::OnVideoTutorial}, {1046, &CMainWindow::OnAbout},
        {1047, &CMainWindow::OnContactSupport},
    };
    for (auto it = handlers.cbegin(); it != handlers.cend(); ++it)
    {
        auto fn = it.value();
        connect(static_cast<QPushButton*>(ControlById(it.key())), &QPushButton::clicked, this,
                [this, fn] { (this->*fn)(); });
    }
}

bool CMainWindow::OnInitDialog()
{
    static_cast<QLabel*>(ControlById(1073))->setPixmap(GetLogoPixmap());
    setWindowTitle(theApp.GetSoftwareName());

    // Welcome panels.
    CWelcomePanel* panels[] = {&m_dlgWelcomeSource, &m_dlgWelcomeDestination, &m_dlgWelcomeMapping};
    // Kinds 0, 1 and 2 go in this order to the source, destination and mapping panels; ShowPopup
    // later places and shows them.
    for (int nKind = 0; nKind < 3; ++nKind)
    {
        panels[nKind]->m_nScreenType = nKind;
        panels[nKind]->m_pMainDlg = this;
        panels[nKind]->Create(this);
    }

    // Every cell that calls SetImage(0) shows this single icon.
    const QList<QIcon> listImages{QIcon(GetMailboxSymbolPixmap())};

    m_gridSource.Create(this, kSourceGridRect, 700);
    const QStringList listSourceTitles{"Parent Account Name", "password",     "Mailboxes",   "Server Name",
                                       "Port Number",         "SSL",          "Proxy Server", "Proxy  Port"};
    // Only the mailbox column gets a width of 100. The other seven are created with width 0 and
    // locked, so the list shows mailboxes only, while the credentials stay in the row for export
    // and migration.
    for (int nCol = 0; nCol < listSourceTitles.size(); ++nCol)
        m_gridSource.InsertColumn(nCol, listSourceTitles[nCol], nCol == SourceGridColumnMailbox ? 100 : 0);
    m_gridSource.EnableColumnAutoSize(true);
    for (int nCol : {0, 1, 3, 4, 5, 6, 7})
        m_gridSource.SetColumnLocked(nCol, true);
    m_gridSource.SetSingleSel(false);
    m_gridSource.SetImageList(listImages);

    m_gridDestination.Create(this, kDestinationGridRect, 800);
    const QStringList listDestinationTitles{"Parent Account Name", "password", "Mailboxes", "Server Name"};
    for (int nCol = 0; nCol < listDestinationTitles.size(); ++nCol)
        m_gridDestination.InsertColumn(nCol, listDestinationTitles[nCol],
                                       nCol == DestinationGridColumnMailbox ? 100 : 0);
    m_gridDestination.EnableColumnAutoSize(true);
    for (int nCol : {0, 1, 3})
        m_gridDestination.SetColumnLocked(nCol, true);
    m_gridDestination.SetSingleSel(false);
    m_gridDestination.SetImageList(listImages);

    m_gridMapping.Create(this, kMappingGridRect, 900);
    m_gridMapping.InsertColumn(MappingGridColumnSource, QStringLiteral("Source Account"), 100);
    // This column gets width 0 and is locked, so it stays hidden and empty. The destination
    // therefore sits in column 2.
    m_gridMapping.InsertColumn(MappingGridColumnDestinationParent, QStringLiteral("Destination Parent Account Name"),
                               0);
    m_gridMapping.InsertColumn(MappingGridColumnDestination, QStringLiteral("Destination Account"), 100);
    m_gridMapping.EnableColumnAutoSize(true);
    m_gridMapping.SetColumnLocked(MappingGridColumnDestinationParent, true);
    m_gridMapping.SetSingleSel(false);
    m_gridMapping.SetImageList(listImages);

    static_cast<QLabel*>(ControlById(1027))->setText(QStringLiteral("Source Mailbox(es)"));
    static_cast<QLabel*>(ControlById(1028))->setText(QStringLiteral("Destination Mailbox(es)"));

    m_gridSource.EnableHeader(false);
    m_gridDestination.EnableHeader(false);
    m_gridMapping.EnableHeader(true);
    // Row headers are turned on for all three grids, but the column header is shown only on the
    // mapping grid.
    for (CGrid* pGrid : {static_cast<CGrid*>(&m_gridSource),
         static_cast<CGrid*>(&m_gridDestination),
         static_cast<CGrid*>(&m_gridMapping)})
        pGrid->EnableRowHeader(true);
    m_gridSource.SetHeaderAlign(SourceGridColumnLoginAccount, Qt::AlignCenter);
    m_gridDestination.SetHeaderAlign(DestinationGridColumnMailbox, Qt::AlignCenter);
    m_gridMapping.SetHeaderAlign(MappingGridColumnSource, Qt::AlignCenter);
    m_gridMapping.SetHeaderAlign(MappingGridColumnDestination, Qt::AlignCenter);

    // Buttons of the three boxes.
    const QColor clrBoxFace(52, 152, 219);
    const QColor clrBoxHighlighted(52, 73, 94);
    const struct
    {
        int nID;
        int nImage;
        const char* chTip;
    } boxButtons[] = {
        {1001, 0, "Add"}, {1002, 1, "Remove Selected"}, {1003, 2, "Remove All"},
        {1004, 0, "Add"}, {1005, 1, "Remove Selected"}, {1006, 2, "Remove All"},
        {1011, 1, "Remove Selected"}, {1012, 2, "Remove All"},
    };
    // Box buttons share an icon by position: image 0 adds, 1 removes the selection and 2 removes
    // all. The mapping box has no add button.
    for (const auto& box : boxButtons)
    {
        auto* pButton = static_cast<CButtonFullColour*>(ControlById(box.nID));
        pButton->setIcon(QIcon(GetBoxButtonPixmap(box.nImage)));
        pButton->setToolTip(QString::fromLatin1(box.chTip));
        pButton->m_clrFace = clrBoxFace;
        pButton->m_clrFaceHighlighted = clrBoxHighlighted;
    }
    auto setTextButton = [this](int nID, const char* chText, const QColor& clrFace, const QColor& clrHighlighted,
                                const QColor& clrText) {
        auto* pButton = static_cast<CButtonFullColour*>(ControlById(nID));
        pButton->setText(QString::fromLatin1(chText));
        pButton->m_clrFace = clrFace;
        pButton->m_clrFaceHighlighted = clrHighlighted;
        QPalette palette = pButton->palette();
        palette.setColor(QPalette::ButtonText, clrText);
        pButton->setPalette(palette);
    };
    setTextButton(1008, "Export mapped list to CSV", QColor(149, 165, 166), QColor(46, 204, 113),
                  QColor(236, 240, 241));
    setTextButton(1009, "Import from CSV", QColor(149, 165, 166), QColor(46, 204, 113), QColor(236, 240, 241));
    setTextButton(1007, "Set Filter and Migrate", QColor(32, 132, 199), QColor(52, 73, 94), Qt::white);
    ControlById(1007)->setToolTip(QStringLiteral("Set filters and start the migration"));

    const CGridColors colors = MakeGridColours();
    m_gridSource.SetColorTheme(colors);
    m_gridDestination.SetColorTheme(colors);
    m_gridMapping.SetColorTheme(colors);

    const struct
    {
        int nID;
        QColor clr;
    } titles[] = {{1027, QColor(52, 152, 219)}, {1028, QColor(230, 126, 34)}, {1029, QColor(52, 73, 94)}};
    for (const auto& title : titles)
    {
        auto* pLabel = static_cast<QLabel*>(ControlById(title.nID));
        QPalette palette = pLabel->palette();
        palette.setColor(QPalette::WindowText, title.clr);
        pLabel->setPalette(palette);
        QFont font = pLabel->font();
        // Only the mapping instruction (1029) stays non-bold; its text starts with a line break,
        // which gives the tall label a gap at the top.
        font.setBold(title.nID != 1029);
        pLabel->setFont(font);
    }
    static_cast<QLabel*>(ControlById(1029))
        ->setText(QStringLiteral("\nPlease map the Source Accounts with the Destination Accounts below and click 'Set "
                                 "Filter and Migrate'. Then choose Mailbox, Archive mailbox and Public folder for "
                                 "migration."));

    // The first visibility pass; with all three grids still empty, this shows all three welcome
    // panels.
    ShowInitialPopup(0, 0);

    const char* topTips[] = {"Home Page", "Video Tutorial", "About", "Contact Support"};
    // Ids 1044 to 1047 are consecutive, so index i picks both the button and its artwork and
    // tooltip.
    for (int i = 0; i < 4; ++i)
    {
        auto* pButton = static_cast<CButtonFullColour*>(ControlById(1044 + i));
        pButton->setIcon(QIcon(GetTopButtonPixmap(i)));
        pButton->setIconSize(QSize(20, 20));
        pButton->setToolTip(QString::fromLatin1(topTips[i]));
        pButton->m_clrFace = kWindowBackground;
        pButton->m_clrFaceHighlighted = kWindowBackground;
    }
    ControlById(1008)->setToolTip(
        QStringLiteral("Export Source and Destination list to CSV for modifying the mapping as per your need."));
    ControlById(1009)->setToolTip(QStringLiteral("Import mapped source and destination."));

    // Tab goes through the window as it reads: the top buttons, then each box
    // (its list or welcome panel, then its buttons), then the CSV and
    // migrate buttons.
    QList<QWidget*> listTabChain{ControlById(1044), ControlById(1045), ControlById(1046), ControlById(1047),
                                 m_dlgWelcomeSource.m_btnNextStep};
    listTabChain += m_gridSource.GetTabStops();
    listTabChain += {ControlById(1001), ControlById(1002), ControlById(1003), m_dlgWelcomeDestination.m_btnNextStep};
    listTabChain += m_gridDestination.GetTabStops();
    listTabChain += {ControlById(1004), ControlById(1005), ControlById(1006), m_dlgWelcomeMapping.m_btnSampleCsv,
                     m_dlgWelcomeMapping.m_btnNextStep};
    listTabChain += m_gridMapping.GetTabStops();
    listTabChain += {ControlById(1011), ControlById(1012), ControlById(1008), ControlById(1009), ControlById(1007)};
    SetTabChain(listTabChain);
    return true;
}

long CMainWindow::ShowInitialPopup(unsigned long /*wParam*/, long /*lParam*/)
{
    // The two message parameters are ignored and 1 is always returned.
    ShowPopup();
    return 1;
}

void CMainWindow::ShowPopup()
{
    // The panels cover the whole box areas, which are larger than the grid rectangles, so a panel
    // also covers the box's title and buttons.
    m_dlgWelcomeSource.MoveWindow(kSourceArea);
    m_dlgWelcomeDestination.MoveWindow(kDestinationArea);
    m_dlgWelcomeMapping.MoveWindow(kMappingArea);

    // Everything is first reset to the state where both lists have rows: panels hidden, controls
    // shown. The checks below then undo this per empty list, so no earlier state can linger.
    m_dlgWelcomeSource.hide();
    m_dlgWelcomeDestination.hide();
    m_dlgWelcomeMapping.hide();

    const QList<QWidget*> listSource{&m_gridSource, ControlById(1001), ControlById(1002), ControlById(1003),
                                     ControlById(1027)};
    const QList<QWidget*> listDestination{&m_gridDestination, ControlById(1004), ControlById(1005),
                                          ControlById(1006), ControlById(1028)};
    // The migrate, export and import buttons belong to the mapping box, so they hide together with
    // the mapping grid.
    const QList<QWidget*> listMapping{&m_gridMapping,    ControlById(1011), ControlById(1012), ControlById(1007),
                                      ControlById(1008), ControlById(1009), ControlById(1029)};
    for (const QList<QWidget*>* pList : {&listSource, &listDestination, &listMapping})
        for (QWidget* pWidget : *pList)
            pWidget->show();

    const bool bNoSource = m_gridSource.GetRowCount() == 0;
    const bool bNoDestination = m_gridDestination.GetRowCount() == 0;
    if (bNoSource)
    {
        m_dlgWelcomeSource.show();
        for (QWidget* pWidget : listSource)
            pWidget->hide();
    }
    if (bNoDestination)
    {
        m_dlgWelcomeDestination.show();
        for (QWidget* pWidget : listDestination)
            pWidget->hide();
    }
    // Mapping needs both sides. For example, with 3 sources and 0 destinations the source grid
    // shows, while the destination and mapping welcome panels replace their boxes.
    if (bNoSource || bNoDestination)
    {
        m_dlgWelcomeMapping.show();
        for (QWidget* pWidget : listMapping)
            pWidget->hide();
    }
}

// Linear scan over the model's display text; matching uses CMailboxAddressIndex::IsSameMailbox
// rather than plain string equality.
bool CMainWindow::FindItem(QString strItem, const CGrid* pGrid, int nColumn)
{
    const QAbstractItemModel* pModel = pGrid->GetModel();
    const int nRows = pGrid->GetRowCount();
    for (int nRow = 0; nRow < nRows; ++nRow)
    {
        if (CMailboxAddressIndex::IsSameMailbox(GetGridCellText(pModel, nRow, nColumn), strItem))
            return true;
    }
    return false;
}

void CMainWindow::AddItemInDropList()
{
    const QList<QString> listDestinations =
        GetGridColumnTexts(m_gridDestination.GetModel(), DestinationGridColumnMailbox);
    // All mapping cells share one list of choices built here; the index is also used to check each
    // cell's current choice.
    const CMailboxAddressIndex indexDestinations(listDestinations);
    // One list of choices, shared by every cell: each destination once.
    QStringList listChoices;
    for (qsizetype i = 0; i < listDestinations.size(); ++i)
    {
        // Find returns the first row that names the address. For example, if rows 0 and 3 name the
        // same mailbox, Find of row 3's text gives 0, so only row 0's spelling is offered.
        if (indexDestinations.Find(listDestinations[i]) == i)
            listChoices.append(listDestinations[i]);
    }

    const QAbstractItemModel* pMappingModel = m_gridMapping.GetModel();
    // Every mapping cell is rebuilt on each call, so callers can change the destination list
    // freely and then call this to bring the choices up to date.
    for (int nRow = 0; nRow < m_gridMapping.GetRowCount(); ++nRow)
    {
        CGridRow* pRow = m_gridMapping.GetRow(nRow);
        QString strText = GetGridCellText(pMappingModel, nRow, MappingGridColumnDestination);
        auto* pItem = new CDestinationComboCell(QString());
        pItem->AllowEdit(false);
        // A choice that no longer names a listed destination falls back to empty; empty then shows
        // "Select...". Imported text that matches an address is kept as typed.
        if (!strText.isEmpty() && strText != SelectText() && !indexDestinations.Contains(strText))
            strText.clear();
        pItem->SetValue(strText.isEmpty() ? SelectText() : strText);
        pItem->SetOptions(listChoices);
        // ReplaceItem receives the new cell, whose value and options are already set.
        pRow->ReplaceItem(MappingGridColumnDestination, pItem);
        pItem->Redraw();
    }
    // This ends every path through here, so adding or removing destinations also updates which
    // welcome panels show.
    ShowPopup();
}

void CMainWindow::UpdateAllGridData()
{
    // Rows are collected first and removed by id after each scan, so that removing rows does not
    // shift the row indexes the scan is still reading.
    QList<CGridRow*> listRemove;
    const CMailboxAddressIndex indexMapped(GetGridColumnTexts(m_gridMapping.GetModel(), MappingGridColumnSource));
    const QList<QString> listSources = GetGridColumnTexts(m_gridSource.GetModel(), SourceGridColumnMailbox);
    for (int nRow = 0; nRow < listSources.size(); ++nRow)
    {
        // First pass: a source with no mapping row is dropped. For example, after the mapping row
        // of a@x is removed, the a@x source row goes too.
        if (!indexMapped.Contains(listSources[nRow]))
            listRemove.append(m_gridSource.GetRow(nRow));
    }
    for (CGridRow* pRow : listRemove)
        m_gridSource.RemoveRow(pRow->GetRowId());

    listRemove.clear();
    // This index is built after the first pass, so it reflects the sources that remain.
    const CMailboxAddressIndex indexSources(GetGridColumnTexts(m_gridSource.GetModel(), SourceGridColumnMailbox));
    const QList<QString> listMapped = GetGridColumnTexts(m_gridMapping.GetModel(), MappingGridColumnSource);
    for (int nRow = 0; nRow < listMapped.size(); ++nRow)
    {
        // Second pass: a mapping row whose source is gone is dropped.
        if (!indexSources.Contains(listMapped[nRow]))
            listRemove.append(m_gridMapping.GetRow(nRow));
    }
    for (CGridRow* pRow : listRemove)
        m_gridMapping.RemoveRow(pRow->GetRowId());
}

void CMainWindow::AddSourceRow(const QString& strLogin, const QString& strPassword,
                               const QString& strMailbox, const QString& strServer, int nPort, int nSsl,
                               const QString& strProxyServer, int nProxyPort)
{
    // The row is filled cell by cell and added only once it is complete; ports and the SSL flag go
    // into integer cells.
    CGridRow* pRow = m_gridSource.CreateRow(SourceGridColumnCount);
    pRow->ReplaceItem(SourceGridColumnLoginAccount, TextItem(strLogin, true));
    pRow->ReplaceItem(SourceGridColumnPassword, TextItem(strPassword, false));
    CGridCell* pMailbox = TextItem(strMailbox, false);
    // The mailbox cell, the only visible source column, carries the list icon.
    pMailbox->SetImage(0);
    pRow->ReplaceItem(SourceGridColumnMailbox, pMailbox);
    pRow->ReplaceItem(SourceGridColumnServer, TextItem(strServer, false));
    pRow->ReplaceItem(SourceGridColumnPort, new CGridCell(nPort));
    pRow->ReplaceItem(SourceGridColumnSsl, new CGridCell(nSsl));
    pRow->ReplaceItem(SourceGridColumnProxyServer, TextItem(strProxyServer, false));
    pRow->ReplaceItem(SourceGridColumnProxyPort, new CGridCell(nProxyPort));
    m_gridSource.AddRow(pRow);
}

void CMainWindow::AddDestinationRow(const QString& strLogin, const QString& strPassword,
                                    const QString& strMailbox, const QString& strServer)
{
    CGridRow* pRow = m_gridDestination.CreateRow(DestinationGridColumnCount);
    pRow->ReplaceItem(DestinationGridColumnLoginAccount, TextItem(strLogin, false));
    pRow->ReplaceItem(DestinationGridColumnPassword, TextItem(strPassword, false));
    // Here the mailbox cell is read-only, unlike the source list, where the login cell is the
    // read-only one.
    CGridCell* pMailbox = TextItem(strMailbox, true);
    pMailbox->SetImage(0);
    pRow->ReplaceItem(DestinationGridColumnMailbox, pMailbox);
    pRow->ReplaceItem(DestinationGridColumnServer, TextItem(strServer, false));
    m_gridDestination.AddRow(pRow);
}

void CMainWindow::AddMappingRow(const QString& strSource, const QString& strDestination)
{
    CGridRow* pRow = m_gridMapping.CreateRow(MappingGridColumnCount);
    CGridCell* pSource = TextItem(strSource, true);
    pSource->SetImage(0);
    pRow->ReplaceItem(MappingGridColumnSource, pSource);
    // A plain read-only cell for now; AddItemInDropList swaps it for a drop-down, so callers must
    // run that afterwards.
    pRow->ReplaceItem(MappingGridColumnDestination, TextItem(strDestination, true));
    m_gridMapping.AddRow(pRow);
}

void CMainWindow::RemoveSelectedRows(CGrid& grid)
{
    // Each row is removed by its id, not its position.
    for (CGridRow* pRow : grid.GetSelectedRows())
        grid.RemoveRow(pRow->GetRowId());
}

void CMainWindow::OnRemoveSelectedSources()
{
    RemoveSelectedRows(m_gridSource);
    // Drops the mapping rows of the removed sources. The panels are rechecked only when the list
    // became empty, because otherwise nothing that they depend on changed.
    UpdateAllGridData();
    if (m_gridSource.GetRowCount() == 0)
        ShowPopup();
}

void CMainWindow::OnRemoveAllSources()
{
    // Mapping rows cannot exist without their sources, so both grids are cleared together.
    m_gridSource.RemoveAll();
    m_gridMapping.RemoveAll();
    ShowPopup();
}

void CMainWindow::OnRemoveSelectedDestinations()
{
    RemoveSelectedRows(m_gridDestination);
    // Resets to "Select..." every mapping cell that named a removed destination, then reruns
    // ShowPopup.
    AddItemInDropList();
}

void CMainWindow::OnRemoveAllDestinations()
{
    m_gridDestination.RemoveAll();
    AddItemInDropList();
}

void CMainWindow::OnRemoveSelectedMappings()
{
    RemoveSelectedRows(m_gridMapping);
    // Removes the sources of the deleted mapping rows; one mapping row per source is kept as a
    // rule.
    UpdateAllGridData();
    ShowPopup();
}

void CMainWindow::OnRemoveAllMappings()
{
    // Removing all mappings also removes all sources, because every source needs a mapping row.
    OnRemoveAllSources();
}

void CMainWindow::OnSampleCsv()
{
    // The sample file is a normal export of the current grids.
    OnExportMappingCsv();
}

void CMainWindow::OpenSettingPage(const char* chKey)
{
    // The page comes from the settings under chKey, with a fixed address used when the key is not
    // set.
    ShellOpen(CAppSettings::Value(QString::fromLatin1(chKey), QStringLiteral("https://www.example.com/")));
}

void CMainWindow::OnHomePage()
{
    OpenSettingPage("ProductHomePage");
}

void CMainWindow::OnVideoTutorial()
{
    OpenSettingPage("HowToUsePage");
}

void CMainWindow::OnAbout()
{
    CAboutDialog dlg(this);
    RunModal(dlg);
}

void CMainWindow::OnContactSupport()
{
    OpenSettingPage("ContactPage");
}

namespace {
bool ConfirmClose()
{
    // Only a Yes answer counts as confirmation; No or closing the box keeps the window open.
    return AfxMessageBox(QStringLiteral("Are you sure, you want to close the application?"),
                         MB_YESNO | MB_ICONQUESTION) == IDYES;
}
} // namespace

void CMainWindow::closeEvent(QCloseEvent* pEvent)
{
    if (!ConfirmClose())
    {
        // Ignoring the event keeps the window open.
        pEvent->ignore();
        return;
    }
    pEvent->accept();
    // The base reject is called directly, because CMainWindow::reject would ask a second time.
    QDialog::reject();
}

void CMainWindow::reject()
{
    // Only a confirmed close ends the window (Esc is swallowed before this).
    if (ConfirmClose())
        QDialog::reject();
}
