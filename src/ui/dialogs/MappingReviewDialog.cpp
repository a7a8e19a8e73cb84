/*
 * Builds the migration-type review for the main window's mapping grid, with one row per mapped
 * pair and a drop-down choosing the destination kind. DoModal fills the grid through OnInitDialog,
 * which reads the mapping and destination grids that the caller must set before the call. The
 * three top buttons set every row's drop-down at once, but only where that kind is offered.
 * Migrate clears the application's mapping lists and appends one entry per grid row. Enter, Escape
 * and closing go through accept and reject, so they take the same paths as the two bottom buttons.
 */
#include "MappingReviewDialog.h"

#include "ButtonFullColour.h"
#include "DialogSupport.h"
#include "Fenwarp.h"
#include "GridColumns.h"
#include "GridRow.h"
#include "GridText.h"
#include "KindComboCell.h"
#include "MailboxAddressIndex.h"
#include "MappingReviewGrid.h"
#include "MessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
const char* const kKindMailbox = "Mailbox";
const char* const kKindArchive = "Archive Mailbox";
const char* const kKindPublic = "Public Folder";

// The two 16 x 16 symbols of the review grid: a folder and a mailbox.
QList<QIcon> ReviewImages()
{
    // Both icons have the same shape and differ only in colour; the rows use index 1, the blue
    // one.
    QList<QIcon> lstImages;
    for (const QColor& clr : {QColor(240, 147, 43), QColor(52, 152, 219)})
    {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setPen(clr.darker());
        painter.setBrush(clr);
        painter.drawRect(1, 3, 13, 10);
        painter.drawLine(1, 3, 8, 9);
        painter.drawLine(14, 3, 8, 9);
        lstImages.append(QIcon(pixmap));
    }
    return lstImages;
}

CButtonFullColour* MakeColourButton(QWidget* pParent, const QString& strText, const QColor& clrFace)
{
    // The highlighted face colour and the light text colour are the same for every button; only
    // the normal face colour varies.
    auto* pButton = new CButtonFullColour(pParent);
    pButton->setText(strText);
    pButton->m_clrFace = clrFace;
    pButton->m_clrFaceHighlighted = QColor(52, 73, 94);
    SetTextColour(pButton, QColor(236, 240, 241));
    return pButton;
}
}

CMappingReviewDialog::CMappingReviewDialog(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("Migration Type Selection"));
    UseDialogFont(this);
    resize(934, 479);
    SetBackgroundColour(this, QColor(244, 248, 249));
    m_staticInfo = new QLabel(QStringLiteral("Please select migration ( Mailbox, Archive Mailbox or Public Folder) "
                                             "as per your choice using Drop-down list."),
                              this);
    // Wrapped, so that the instruction and the three buttons fit the width.
    m_staticInfo->setWordWrap(true);
    m_btnMailbox = new QPushButton(QStringLiteral("Mailbox"), this);
    m_btnArchive = new QPushButton(QStringLiteral("Archive Mailbox"), this);
    m_btnPublic = new QPushButton(QStringLiteral("Public Folder"), this);
    // Only Migrate is the default button, so Enter starts the migration even when focus is on one
    // of these buttons.
    for (QPushButton* pButton : {m_btnMailbox, m_btnArchive, m_btnPublic})
        pButton->setAutoDefault(false);
    m_grid = new CMappingReviewGrid(this);
    m_btnOk = MakeColourButton(this, QStringLiteral("Migrate"), QColor(46, 204, 113));
    m_btnOk->setToolTip(QStringLiteral("Review source and destination and migration"));
    m_btnOk->setDefault(true);
    m_btnCancel = MakeColourButton(this, QStringLiteral("Cancel"), QColor(231, 76, 60));
    // Cancel also stays off auto-default, so focusing it does not take Enter away from Migrate.
    m_btnCancel->setAutoDefault(false);

    auto* pLayout = new QVBoxLayout(this);
    auto* pTop = new QHBoxLayout;
    pTop->addWidget(m_staticInfo, 1);
    pTop->addWidget(m_btnMailbox);
    pTop->addWidget(m_btnArchive);
    pTop->addWidget(m_btnPublic);
    pLayout->addLayout(pTop);
    pLayout->addWidget(m_grid, 1);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_btnOk);
    pButtons->addWidget(m_btnCancel);
    pLayout->addLayout(pButtons);

    connect(m_btnOk, &QPushButton::clicked, this, &CMappingReviewDialog::OnBnClickedOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &CMappingReviewDialog::OnBnClickedCancel);
    connect(m_btnMailbox, &QPushButton::clicked, this, &CMappingReviewDialog::OnAllMailbox);
    connect(m_btnArchive, &QPushButton::clicked, this, &CMappingReviewDialog::OnAllArchive);
    connect(m_btnPublic, &QPushButton::clicked, this, &CMappingReviewDialog::OnPublicFolderWhereOffered);
}

int CMappingReviewDialog::DoModal()
{
    // Columns and rows are built just before the dialog is shown, so the grid pointers must
    // already be set when DoModal runs.
    OnInitDialog();
    return RunModal(*this);
}

bool CMappingReviewDialog::OnInitDialog()
{
    // Guarded so that a second DoModal does not insert the columns and rows again.
    if (m_bInitDone)
        return true;
    m_bInitDone = true;
    theApp.m_bShowGroupOption = true;

    m_grid->InsertColumn(0, QStringLiteral("Source Mailbox(es)"), 150);
    m_grid->InsertColumn(1, QStringLiteral("From Source"), 100);
    m_grid->InsertColumn(2, QStringLiteral("Destination Mailbox(es)"), 150);
    m_grid->InsertColumn(3, QStringLiteral("To Destination"), 100);
    m_grid->EnableColumnAutoSize(true);
    m_grid->SetSingleSel(true);
    m_grid->SetImageList(ReviewImages());
    m_grid->EnableFilterBar(true, QStringLiteral("Search.."));
    CGridColors colors;
    colors.m_clrBackground = QColor(254, 254, 254);
    colors.m_clrText = QColor(52, 73, 94);
    colors.m_clrHeader = QColor(236, 240, 241);
    colors.m_clrSelection = QColor(253, 253, 253);
    colors.m_clrGroupBackground = Qt::white;
    colors.m_clrFilterBar = Qt::white;
    m_grid->SetColorTheme(colors);

    // The flag is set before this check, so if the grids are missing on the first call, the dialog
    // shows empty columns and later calls never fill it.
    if (m_pGridMapping == nullptr || m_pGridDestination == nullptr)
        return true;
    const QAbstractItemModel* pMapping = m_pGridMapping->GetModel();
    const QAbstractItemModel* pDestination = m_pGridDestination->GetModel();
    // Destination rows by mailbox, found by the program's address rule.
    CMailboxAddressIndex indexDestinations;
    for (int i = 0; i < pDestination->rowCount(); ++i)
        indexDestinations.Append(GetGridCellText(pDestination, i, DestinationGridColumnMailbox));
    // Mapping rows whose destination equals kSelectText are skipped, so the review lists only
    // pairs that have a destination.
    for (int i = 0; i < pMapping->rowCount(); ++i)
    {
        const QString strSource = GetGridCellText(pMapping, i, MappingGridColumnSource);
        const QString strDestination = GetGridCellText(pMapping, i, MappingGridColumnDestination);
        if (strDestination == QLatin1String(kSelectText))
            continue;
        CGridRow* pRow = m_grid->CreateRow(4);
        pRow->GetItem(0)->SetValue(strSource);
        pRow->GetItem(0)->SetImage(1);
        pRow->GetItem(0)->AllowEdit(false);
        // "From Source" is fixed, greyed text; only column 3 carries a choice.
        pRow->GetItem(1)->SetValue(QString::fromLatin1(kKindMailbox));
        pRow->GetItem(1)->SetTextColor(QColor(178, 190, 195));
        pRow->GetItem(1)->AllowEdit(false);
        pRow->GetItem(2)->SetValue(strDestination);
        pRow->GetItem(2)->SetImage(1);
        pRow->GetItem(2)->SetTextColor(QColor(39, 174, 96));
        pRow->GetItem(2)->AllowEdit(false);

        // Each row starts as "Mailbox" with "Archive Mailbox" also offered; "Public Folder" is
        // added only under the test below.
        auto* pKind = new CKindComboCell(QString::fromLatin1(kKindMailbox));
        pKind->AllowEdit(false);
        pKind->AddOption(QString::fromLatin1(kKindMailbox));
        pKind->AddOption(QString::fromLatin1(kKindArchive));
        // "Public Folder" for the administrator's own mailbox and for
        // app-only logins (a client id holds no at sign); a destination not
        // in the list offers it to nobody.
        const qsizetype nDestination = indexDestinations.Find(strDestination);
        // The position from Find is used as the destination row number; if no row matches, the
        // result is negative and the row offers only the two mailbox kinds.
        if (nDestination >= 0)
        {
            const QString strLogin =
                GetGridCellText(pDestination, int(nDestination), DestinationGridColumnLoginAccount).trimmed();
            if (CMailboxAddressIndex::IsSameMailbox(strLogin, strDestination.trimmed()) || strLogin.indexOf('@') <= 0)
                pKind->AddOption(QString::fromLatin1(kKindPublic));
        }
        // The combo cell replaces the plain cell that CreateRow made for column 3.
        pRow->ReplaceItem(3, pKind);
        m_grid->AddRow(pRow, false);
    }
    // The layout is adjusted once, after all rows have been added.
    m_grid->AdjustLayout();
    return true;
}

void CMappingReviewDialog::SetAllKinds(const QString& strKind)
{
    for (int i = 0; i < m_grid->GetRowCount(); ++i)
    {
        CGridCell* pKind = m_grid->GetRow(i)->GetItem(3);
        // Rows whose combo does not list strKind keep their current value, so "Public Folder"
        // changes only the rows that were offered it.
        if (pKind != nullptr && pKind->GetOptions().contains(strKind))
        {
            pKind->SetValue(strKind);
            pKind->Redraw();
        }
    }
}

void CMappingReviewDialog::OnAllMailbox()
{
    SetAllKinds(QString::fromLatin1(kKindMailbox));
}

void CMappingReviewDialog::OnAllArchive()
{
    SetAllKinds(QString::fromLatin1(kKindArchive));
}

void CMappingReviewDialog::OnPublicFolderWhereOffered()
{
    SetAllKinds(QString::fromLatin1(kKindPublic));
}

void CMappingReviewDialog::OnBnClickedOk()
{
    // The lists are cleared first, so repeated Migrate clicks replace the mapping rather than
    // appending duplicates.
    theApp.ResetMapping();
    for (int i = 0; i < m_grid->GetRowCount(); ++i)
    {
        const CGridRow* pRow = m_grid->GetRow(i);
        // The label of each of the four cells is passed in column order, with the chosen kind
        // last.
        theApp.AddToMapList(pRow->GetItem(0)->GetLabel(), pRow->GetItem(1)->GetLabel(),
                            pRow->GetItem(2)->GetLabel(), pRow->GetItem(3)->GetLabel());
    }
    QDialog::done(IDOK);
}

void CMappingReviewDialog::OnBnClickedCancel()
{
    QDialog::done(IDCANCEL);
}

void CMappingReviewDialog::accept()
{
    // Routing accept here means Enter or any other accept records the mapping before closing.
    OnBnClickedOk();
}

void CMappingReviewDialog::reject()
{
    OnBnClickedCancel();
}
