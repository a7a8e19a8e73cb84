/*
 * Builds the filter dialog in code, lists the mapped sources' folders on a worker thread and turns
 * the user's ticks and options into the chosen-folder lists given to the run dialog. DoModal calls
 * OnInitDialog once, which disables the dialog, takes the listing snapshot, sets m_bListing and
 * starts the worker. showEvent and eventFilter then bring the progress window up once the dialog
 * is on screen. While m_bListing is set, OK, Cancel, Enter and Escape do nothing. OnBnClickedOk
 * walks m_lstAllRows in listing order, drops unticked, deleted-items and empty folders, checks the
 * dates and folder name, then runs the run dialog.
 */
#include "FilterDialog.h"

#include "AppArtwork.h"
#include "ButtonFullColour.h"
#include "DeletedItemsFolders.h"
#include "DialogSupport.h"
#include "Fenwarp.h"
#include "FolderGrid.h"
#include "FolderListingProgressWindow.h"
#include "GridCell.h"
#include "GridRow.h"
#include "GroupOptionsDialog.h"
#include "MessageBox.h"
#include "RunDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWindow>

namespace
{
// The text colour shared by the review label, the option checkboxes and the grid text.
const QColor kTextColour(52, 73, 94);
// The folder grid's place: 38, 21, 419 x 128 dialog units of the 8 point
// dialog font (1.5 pixels across, 1.625 down).
const QRect kGridRect(57, 34, 628, 208);

// Builds a coloured push button that is not auto-default, so focusing it never takes Enter from
// the OK button, which is made default explicitly.
CButtonFullColour* MakeColourButton(QWidget* pParent, const QString& strText, const QColor& clrFace)
{
    auto* pButton = new CButtonFullColour(pParent);
    pButton->setText(strText);
    pButton->m_clrFace = clrFace;
    pButton->m_clrFaceHighlighted = QColor(52, 73, 94);
    SetTextColour(pButton, QColor(236, 240, 241));
    pButton->setAutoDefault(false);
    return pButton;
}
}

CFilterDialog::CFilterDialog(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("Filter Selection"));
    UseDialogFont(this);
    resize(722, 613);
    SetBackgroundColour(this, QColor(244, 248, 249));

    m_staticReview = new QLabel(this);
    m_grid = new CFolderGrid(this);
    m_btnSelectAll = MakeColourButton(this, QString(), QColor(52, 152, 219));
    m_btnUnselectAll = MakeColourButton(this, QString(), QColor(52, 152, 219));
    // The two glyphs replace the empty texts, and OnInitDialog adds tooltips that name them.
    m_btnSelectAll->setText(QStringLiteral("\u2713"));
    m_btnUnselectAll->setText(QStringLiteral("\u2717"));
    m_checkDateFilter = new QCheckBox(QStringLiteral("Date Filter"), this);
    // Both pickers start at today and stay disabled until Date Filter is ticked.
    m_dateFrom = new QDateEdit(QDate::currentDate(), this);
    m_dateTo = new QDateEdit(QDate::currentDate(), this);
    for (QDateEdit* pPicker : {m_dateFrom, m_dateTo})
    {
        pPicker->setCalendarPopup(true);
        // A picker with a calendar has no step buttons; without this, a press
        // on its frame or text steps the date as if on a button.
        pPicker->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // A click selects the part of the date under it, so that typed digits replace it.
        pPicker->findChild<QLineEdit*>()->installEventFilter(this);
    }
    m_checkExcludeDeleted = new QCheckBox(QStringLiteral("Exclude Deleted folder"), this);
    m_checkExcludeEmpty = new QCheckBox(QStringLiteral("Exclude empty folders"), this);
    m_checkSeparateFolder =
        new QCheckBox(QStringLiteral("Select if you want to save all data hierarchy into a separate folder "), this);
    m_editSeparateFolder = new QLineEdit(this);
    // Enabled only while the separate-folder box is ticked.
    m_editSeparateFolder->setEnabled(false);
    auto* pTimeoutLabel =
        new QLabel(QStringLiteral("Set operation timeout for larger emails while uploading/downloading"), this);
    m_comboTimeout = new QComboBox(this);
    m_checkIncremental = new QCheckBox(QStringLiteral("Skip Previously Migrated Items ( Incremental )"), this);
    m_checkGroup = new QCheckBox(QStringLiteral("Select if migrating to Office365 Group"), this);
    m_btnOk = MakeColourButton(this, QStringLiteral("I am OK, Start Migration"), QColor(32, 132, 199));
    m_btnOk->setDefault(true);
    m_btnCancel = MakeColourButton(this, QStringLiteral("Cancel"), QColor(231, 76, 60));

    // The folder grid has the template's place and size, the label above it
    // and the two select buttons beside it; the options below are laid out.
    auto* pTop = new QWidget(this);
    // QRect's bottom is inclusive, so it is 34 + 208 - 1 = 241, and the strip is 241 + 1 + 8 = 250
    // pixels high.
    pTop->setFixedHeight(kGridRect.bottom() + 1 + 8);
    m_staticReview->setParent(pTop);
    // The label spans y 8 to 31 (height 34 - 10 = 24), which leaves a gap above the grid at 34.
    m_staticReview->setGeometry(kGridRect.left(), 8, kGridRect.width(), kGridRect.top() - 10);
    m_grid->setParent(pTop);
    m_grid->setGeometry(kGridRect);
    m_btnSelectAll->setParent(pTop);
    // right() is 57 + 628 - 1 = 684, so both buttons start at x 690. The second sits 32 pixels
    // lower, 6 below the first.
    m_btnSelectAll->setGeometry(kGridRect.right() + 6, kGridRect.top(), 26, 26);
    m_btnUnselectAll->setParent(pTop);
    m_btnUnselectAll->setGeometry(kGridRect.right() + 6, kGridRect.top() + 32, 26, 26);
    auto* pOuter = new QVBoxLayout(this);
    // With no outer margins, the strip's fixed geometry counts from the dialog's edge.
    pOuter->setContentsMargins(0, 0, 0, 0);
    pOuter->addWidget(pTop);
    auto* pLayout = new QVBoxLayout;
    // A left margin of 57 lines the options up with the grid's left edge.
    pLayout->setContentsMargins(kGridRect.left(), 0, 11, 11);
    pOuter->addLayout(pLayout, 1);
    auto* pOptions = new QGridLayout;
    pOptions->addWidget(m_checkDateFilter, 0, 0);
    pOptions->addWidget(new QLabel(QStringLiteral("From:"), this), 0, 1);
    pOptions->addWidget(m_dateFrom, 0, 2);
    pOptions->addWidget(new QLabel(QStringLiteral("To:"), this), 0, 3);
    pOptions->addWidget(m_dateTo, 0, 4);
    pOptions->addWidget(m_checkExcludeDeleted, 1, 0, 1, 5);
    pOptions->addWidget(m_checkExcludeEmpty, 2, 0, 1, 5);
    pOptions->addWidget(m_checkSeparateFolder, 3, 0, 1, 3);
    pOptions->addWidget(m_editSeparateFolder, 3, 3, 1, 2);
    pOptions->addWidget(pTimeoutLabel, 4, 0, 1, 3);
    pOptions->addWidget(m_comboTimeout, 4, 3, 1, 2);
    pOptions->addWidget(m_checkIncremental, 5, 0, 1, 5);
    pOptions->addWidget(m_checkGroup, 6, 0, 1, 5);
    pLayout->addLayout(pOptions);
    pLayout->addStretch();
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_btnOk);
    pButtons->addWidget(m_btnCancel);
    pLayout->addLayout(pButtons);

    // Tab goes from the folder grid and its buttons down the options to OK.
    SetTabChain(m_grid->GetTabStops() +
                QList<QWidget*>{m_btnSelectAll, m_btnUnselectAll, m_checkDateFilter, m_dateFrom, m_dateTo,
                                m_checkExcludeDeleted, m_checkExcludeEmpty, m_checkSeparateFolder,
                                m_editSeparateFolder, m_comboTimeout, m_checkIncremental, m_checkGroup, m_btnOk,
                                m_btnCancel});

    // Both checkboxes use clicked, which setChecked does not emit, so code that changes their
    // state must call the toggle handlers itself.
    connect(m_btnOk, &QPushButton::clicked, this, &CFilterDialog::OnBnClickedOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &CFilterDialog::OnBnClickedCancel);
    connect(m_btnSelectAll, &QPushButton::clicked, this, &CFilterDialog::OnSelectAll);
    connect(m_btnUnselectAll, &QPushButton::clicked, this, &CFilterDialog::OnUnselectAll);
    connect(m_checkDateFilter, &QCheckBox::clicked, this, &CFilterDialog::OnDateFilterToggled);
    connect(m_checkSeparateFolder, &QCheckBox::clicked, this, &CFilterDialog::OnSeparateFolderToggled);
}

// A joinable std::thread must be joined before it is destroyed or the program terminates. The
// progress window is deleted after the join.
CFilterDialog::~CFilterDialog()
{
    if (m_worker.joinable())
        m_worker.join();
    delete m_pProgressDlg;
}

// The worker starts before the modal loop, and any later OnInitDialog call returns at once.
int CFilterDialog::DoModal()
{
    OnInitDialog();
    return RunModal(*this);
}

bool CFilterDialog::OnInitDialog()
{
    if (m_bInitDone)
        return true;
    m_bInitDone = true;

    SetUpFolderGrid();

    m_checkExcludeDeleted->setChecked(false);
    m_checkExcludeEmpty->setChecked(false);
    // Applies the unticked Date Filter state by hand, which disables both pickers, since no
    // clicked signal fires here.
    OnDateFilterToggled();

    // The whole dialog is disabled while the folders are listed.
    setEnabled(false);
    m_pProgressDlg = new CFolderListingProgressWindow(this);

    m_staticReview->setText(QStringLiteral("Review the folder selection"));
    SetTextColour(m_staticReview, kTextColour);
    for (QCheckBox* pCheck : {m_checkDateFilter, m_checkExcludeDeleted, m_checkExcludeEmpty, m_checkSeparateFolder})
        SetTextColour(pCheck, kTextColour);
    SetTextColour(m_checkIncremental, QColor(192, 57, 43));
    m_btnSelectAll->setToolTip(QStringLiteral("Select All"));
    m_btnUnselectAll->setToolTip(QStringLiteral("Un Select All"));
    m_btnOk->setToolTip(QStringLiteral("Review filters and start the migration"));
    setWindowTitle(QStringLiteral("Filter Selection"));

    m_comboTimeout->clear();
    // Nine choices from 2 to 20 minutes. The last, "20 Min", is preselected, and OK turns it into
    // 20 × 60000 = 1200000 ms.
    for (int nMinutes : {2, 4, 8, 10, 12, 14, 16, 18, 20})
        m_comboTimeout->addItem(QStringLiteral("%1 Min").arg(nMinutes));
    m_comboTimeout->setCurrentIndex(m_comboTimeout->count() - 1);
    m_checkIncremental->setChecked(true);
    // Hidden unless the application offers groups, and OK checks the same flag before asking about
    // groups.
    m_checkGroup->setVisible(theApp.m_bShowGroupOption);

    // The snapshot is taken here on this thread, and m_bListing is set, before the worker starts,
    // so OK and Cancel are ignored from the first moment.
    m_lstListingRows = TakeListingSnapshot();
    m_bListing = true;
    // The progress window is shown with the dialog (showEvent), so that it
    // comes up above it.
    m_worker = std::thread([this] { RunFolderListing(this); });
    return true;
}

// Column 0 holds the mailbox and is hidden but groups the rows, so folders appear under one group
// row per mailbox. Column 3 has width 0, is hidden and carries the folder URI that OK reads.
void CFilterDialog::SetUpFolderGrid()
{
    m_grid->InsertColumn(0, QStringLiteral("Mailbox"), 100);
    m_grid->InsertColumn(1, QStringLiteral("Folder Path"), 100);
    m_grid->InsertColumn(2, QStringLiteral("Item Count"), 100);
    m_grid->InsertColumn(3, QStringLiteral("EntryID"), 0);
    m_grid->InsertGroupColumn(0);
    m_grid->SetColumnVisible(0, false);
    m_grid->SetColumnVisible(3, false);
    m_grid->EnableColumnAutoSize(true);
    m_grid->SetSingleSel(true);
    m_grid->SetImageList({QIcon(GetMailboxSymbolPixmap())});
    m_grid->EnableFilterBar(true, QStringLiteral("Search.."));
    CGridColors colors;
    colors.m_clrBackground = QColor(254, 254, 254);
    colors.m_clrText = kTextColour;
    colors.m_clrHeader = QColor(236, 240, 241);
    colors.m_clrGroupBackground = QColor(236, 240, 241);
    colors.m_clrFilterBar = Qt::white;
    m_grid->SetColorTheme(colors);
}

void CFilterDialog::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    // The progress window waits until this window is on screen: a window
    // manager keeps a window above its owner only when the owner was there
    // first.
    if (m_bListing && m_pProgressDlg != nullptr && windowHandle() != nullptr)
        windowHandle()->installEventFilter(this);
}

// Two kinds of watched objects: the dialog's own window, whose first exposure
// shows the progress window above it, and the date pickers' line edits, where
// a click selects the part of the date under it.
bool CFilterDialog::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // This acts once, because the filter is removed at the first real exposure. If the listing has
    // already ended, nothing is shown.
    if (pWatched == windowHandle() && pEvent->type() == QEvent::Expose && windowHandle()->isExposed())
    {
        windowHandle()->removeEventFilter(this);
        if (m_bListing && m_pProgressDlg != nullptr)
        {
            m_pProgressDlg->show();
            m_pProgressDlg->raise();
            m_pProgressDlg->activateWindow();
        }
    }
    // A picker's line edit is recognised by its parent, the picker itself. The event is passed on
    // afterwards, not consumed.
    if (pEvent->type() == QEvent::MouseButtonRelease)
    {
        for (QDateEdit* pPicker : {m_dateFrom, m_dateTo})
            if (pWatched->parent() == pPicker)
                pPicker->setSelectedSection(pPicker->currentSection());
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CFilterDialog::OnDateFilterToggled()
{
    const bool bOn = m_checkDateFilter->isChecked();
    m_dateFrom->setEnabled(bOn);
    m_dateTo->setEnabled(bOn);
}

void CFilterDialog::OnSeparateFolderToggled()
{
    m_editSeparateFolder->setEnabled(m_checkSeparateFolder->isChecked());
}

void CFilterDialog::OnSelectAll()
{
    // Group rows are skipped, since only folder rows carry the checkbox in column 1.
    for (int i = 0; i < m_grid->GetRowCount(); ++i)
        if (!m_grid->GetRow(i)->IsGroup())
            m_grid->GetRow(i)->GetItem(1)->SetValue(true);
}

void CFilterDialog::OnUnselectAll()
{
    for (int i = 0; i < m_grid->GetRowCount(); ++i)
        if (!m_grid->GetRow(i)->IsGroup())
            m_grid->GetRow(i)->GetItem(1)->SetValue(false);
}

void CFilterDialog::OnBnClickedOk()
{
    // Ignored while the listing runs; accept routes Enter here too.
    if (m_bListing)
        return;
    theApp.m_bRemoveDuplicate = m_checkIncremental->isChecked();
    m_bExcludeEmpty = m_checkExcludeEmpty->isChecked();
    // The entry's leading number is in minutes, so "8 Min" gives 480000 ms.
    gTimeout = LeadingInt(m_comboTimeout->currentText()) * 60000;

    // Emptied on every press, so a second run does not add to the first one's folders.
    m_chosen = SourceFolderLists::Chosen();
    // The grid's rows are the listing's, in the listing's order.
    const QList<bool> listDeleted =
        m_checkExcludeDeleted->isChecked()
            ? FindDeletedItemsFolders(m_listing.lstMailbox, m_listing.lstFolderPath, m_listing.lstTrash)
            : QList<bool>();
    // nRow follows m_lstAllRows, whose order is the listing's. listDeleted.value gives false past
    // its end, so an empty list excludes nothing.
    qsizetype nRow = -1;
    for (const CGridRow* pRow : m_grid->m_lstAllRows)
    {
        ++nRow;
        if (!pRow->GetItem(1)->GetValue().toBool() || listDeleted.value(nRow))
            continue;
        // With Exclude empty ticked, only a count label of exactly "0" is skipped.
        const QString strCount = pRow->GetItem(2)->GetLabel();
        if (m_bExcludeEmpty && strCount == QLatin1String("0"))
            continue;
        // The four chosen lists stay parallel, with one entry each per kept folder.
        m_chosen.lstMailbox.append(pRow->GetItem(0)->GetLabel());
        m_chosen.lstItemCount.append(strCount);
        m_chosen.lstFolderUri.append(pRow->GetItem(3)->GetLabel());
        m_chosen.lstFolderPath.append(pRow->GetItem(1)->GetLabel());
    }
    // When no folder is kept, a message is shown and the dialog stays open.
    if (m_chosen.lstMailbox.isEmpty())
    {
        AfxMessageBox(QStringLiteral("Please select folder(s) to migrate"));
        return;
    }

    // Reset on each press so that an unticked filter never carries over.
    bDateTimeFilterApplied = false;
    if (m_checkDateFilter->isChecked())
    {
        bDateTimeFilterApplied = true;
        // Whole days: from the first millisecond of the From day to the last
        // of the To day.
        m_dtstart = QDateTime(m_dateFrom->date(), QTime(0, 0, 0, 0));
        m_dtEnd = QDateTime(m_dateTo->date(), QTime(23, 59, 59, 999));
        // From after To is refused, while equal days give one whole day, 00:00:00.000 to
        // 23:59:59.999.
        if (m_dtstart > m_dtEnd)
        {
            AfxMessageBox(QStringLiteral("Please select valid date range"));
            return;
        }
    }

    // Cleared first so that an unticked box leaves no name from an earlier run.
    theApp.m_strExtraFolder.clear();
    if (m_checkSeparateFolder->isChecked())
    {
        QString strFolder = m_editSeparateFolder->text();
        if (strFolder.isEmpty())
        {
            AfxMessageBox(QStringLiteral("Please enter folder name"));
            return;
        }
        if (!strFolder.endsWith('\\'))
            strFolder += '\\';
        theApp.m_strExtraFolder = strFolder;
    }

    // Reset before the group dialog, whose OK sets it from its checkbox; cancelling there starts
    // nothing. The result is then copied into the global.
    theApp.m_bSaveToDefaultFolder = false;
    if (theApp.m_bShowGroupOption && m_checkGroup->isChecked())
    {
        CGroupOptionsDialog dlgGroup(this);
        if (dlgGroup.DoModal() == IDCANCEL)
            return;
    }
    gbSaveToDefaultFolder = theApp.m_bSaveToDefaultFolder;

    // The run dialog gets pointers into m_chosen, which stays unchanged while the run dialog is
    // modal. A grid model is null when its grid is missing.
    CRunDialog dlgRun(this);
    dlgRun.bDateTimeFilterApplied = bDateTimeFilterApplied;
    dlgRun.m_dtstart = m_dtstart;
    dlgRun.m_dtEnd = m_dtEnd;
    dlgRun.m_pListMailbox = &m_chosen.lstMailbox;
    dlgRun.m_pListItemCount = &m_chosen.lstItemCount;
    dlgRun.m_pListFolderUri = &m_chosen.lstFolderUri;
    dlgRun.m_pListFolderPath = &m_chosen.lstFolderPath;
    dlgRun.m_pMappingGrid = m_pMappingGrid != nullptr ? m_pMappingGrid->GetModel() : nullptr;
    dlgRun.m_pDestinationGrid = m_pDestinationGrid != nullptr ? m_pDestinationGrid->GetModel() : nullptr;
    dlgRun.m_pSourceGrid = m_pSourceGrid != nullptr ? m_pSourceGrid->GetModel() : nullptr;
    // After the run this dialog stays open for another one.
    RunModal(dlgRun);
}

void CFilterDialog::OnBnClickedCancel()
{
    // Cancel and Escape are ignored while listing.
    if (m_bListing)
        return;
    QDialog::done(IDCANCEL);
}

void CFilterDialog::accept()
{
    OnBnClickedOk();
}

void CFilterDialog::reject()
{
    OnBnClickedCancel();
}
