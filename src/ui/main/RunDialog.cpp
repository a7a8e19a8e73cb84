/*
 * Shows a summary list with one row per mailbox and runs a worker thread for the run. OnInitDialog
 * runs once, from the first showEvent. It builds the columns, fills a Pending row per mailbox from
 * the lists the caller put in m_pListMailbox, m_pListFolderPath and m_pListItemCount, takes a grid
 * snapshot and starts the worker on CheckCertificates. The worker reaches the widgets through
 * SendGuiCommand, which has OnUwmUpdateGuiObjectsFromThread run on the dialog's thread through
 * SendToThread. While m_bProcessRunning is set, OK asks whether to stop and closing is refused;
 * the destructor waits for the worker.
 */
#include "RunDialog.h"

#include "DialogSupport.h"
#include "EnterEscFilter.h"
#include "Fenwarp.h"
#include "GridColumns.h"
#include "MessageBox.h"
#include "ThreadCall.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

namespace {
// The colour of the status line below the list, applied in OnInitDialog.
const QColor kStatusTextColour(214, 48, 49);

// The 16 x 16 report picture: a sheet with lines.
QPixmap MakeReportPixmap()
{
    // The one picture serves both as the hidden icon label and as the save button's icon; the
    // transparent fill keeps the pixels outside the sheet see-through.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(52, 73, 94));
    painter.setBrush(Qt::white);
    painter.drawRect(2, 0, 11, 15);
    painter.setPen(QColor(39, 174, 96));
    // Draws lines at y 4, 7 and 10; the next step, 13, is past 12, so the sheet has three lines.
    for (int y = 4; y <= 12; y += 3)
        painter.drawLine(4, y, 11, y);
    return pixmap;
}
} // namespace

// Only widgets and layout are built here. Columns, rows and the worker wait for the first show,
// and the list pointers are read only then.
CRunDialog::CRunDialog(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("Summary"));
    resize(650, 424);
    UseDialogFont(this);

    m_listStatus = new CRunList(this);
    m_listStatus->setObjectName(QStringLiteral("listStatus"));
    m_staticStatus = new QLabel(this);
    m_picReportIcon = new QLabel(this);
    m_picReportIcon->setPixmap(MakeReportPixmap());
    // The icon and the save button stay hidden until the worker sends GUI_SHOW_REPORT_ICON and
    // GUI_SHOW_SAVE_REPORT_BUTTON.
    m_picReportIcon->hide();
    m_btnSaveReport = new QPushButton(QStringLiteral("Save report to CSV"), this);
    m_btnSaveReport->setFlat(true);
    m_btnSaveReport->setCursor(Qt::PointingHandCursor);
    m_btnSaveReport->setIcon(QIcon(MakeReportPixmap()));
    m_btnSaveReport->setAutoDefault(false);
    m_btnSaveReport->hide();
    m_btnOk = new QPushButton(QStringLiteral("OK"), this);
    m_btnOk->setAutoDefault(false);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_listStatus);
    pLayout->addWidget(m_staticStatus);
    auto* pBottom = new QHBoxLayout;
    pBottom->addWidget(m_picReportIcon);
    pBottom->addWidget(m_btnSaveReport);
    pBottom->addStretch();
    pBottom->addWidget(m_btnOk);
    pLayout->addLayout(pBottom);

    connect(m_btnOk, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
    connect(m_btnSaveReport, &QPushButton::clicked, this, [this] { OnSaveReport(); });
    new CEnterEscFilter(this); // owned by the window
}

CRunDialog::~CRunDialog()
{
    // A std::thread that is still joinable when destroyed ends the program, so the worker is
    // joined here.
    WaitForWorker();
}

void CRunDialog::WaitForWorker()
{
    if (!m_worker.joinable())
        return;
    // The worker may be waiting for a command to run on this thread.
    while (m_bProcessRunning)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    m_worker.join();
}

bool CRunDialog::OnInitDialog()
{
    m_staticStatus->clear();
    QPalette palette = m_staticStatus->palette();
    palette.setColor(QPalette::WindowText, kStatusTextColour);
    m_staticStatus->setPalette(palette);

    m_listStatus->InsertColumn(RunListColumnMailbox, QStringLiteral("Mailbox"), 200);
    m_listStatus->InsertColumn(RunListColumnFolder, QStringLiteral("Folder"), 100);
    m_listStatus->InsertColumn(RunListColumnStatus, QStringLiteral("Status"), 250);
    m_listStatus->InsertColumn(RunListColumnItemCount, QStringLiteral("Item Count"), 100);
    m_listStatus->InsertColumn(RunListColumnErrorDetails, QStringLiteral("Error Details"), 200);
    // The window opens wide enough for every column; the last one takes
    // what the user adds to the width.
    int nListWidth = 2 * m_listStatus->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_listStatus);
    for (int nColumn = 0; nColumn < m_listStatus->GetColumnCount(); ++nColumn)
        nListWidth += m_listStatus->columnWidth(nColumn);
    const QMargins margins = layout()->contentsMargins();
    // qMax lets the window only grow: it is never made narrower than its current width.
    resize(qMax(width(), nListWidth + margins.left() + margins.right()), height());
    m_listStatus->horizontalHeader()->setStretchLastSection(true);

    // A null mailbox list gives no rows. A folder or count list that is null or shorter leaves its
    // cells empty, so nothing is read past the end.
    const qsizetype nRows = m_pListMailbox ? m_pListMailbox->size() : 0;
    for (qsizetype i = 0; i < nRows; ++i)
    {
        const int nRow = m_listStatus->InsertItem(m_listStatus->GetItemCount(), m_pListMailbox->at(i));
        m_listStatus->SetItemText(nRow, RunListColumnFolder,
                                  m_pListFolderPath && i < m_pListFolderPath->size() ? m_pListFolderPath->at(i)
                                                                                     : QString());
        m_listStatus->SetItemText(nRow, RunListColumnStatus, QStringLiteral("Pending"));
        m_listStatus->SetItemText(nRow, RunListColumnItemCount,
                                  m_pListItemCount && i < m_pListItemCount->size() ? m_pListItemCount->at(i)
                                                                                   : QString());
    }

    // Taken on the dialog's thread, before the worker exists.
    TakeGridSnapshot();
    // The worker holds this dialog's pointer; the destructor's WaitForWorker keeps the dialog
    // alive until the thread ends.
    m_worker = std::thread([this] { CheckCertificates(this); });
    return true;
}

void CRunDialog::showEvent(QShowEvent* pEvent)
{
    // showEvent can come again after a hide. The flag keeps columns and rows from being added
    // twice and a second worker from being started.
    if (!m_bInitDone)
    {
        m_bInitDone = true;
        OnInitDialog();
    }
    QDialog::showEvent(pEvent);
}

// What lParam points to depends on wParam: a QString for the two text codes, a ListItemUpdateInfo
// for setting or reading a list cell, and an int for the count. The remaining codes ignore it.
// Unknown codes do nothing, and the result is always 0.
long CRunDialog::OnUwmUpdateGuiObjectsFromThread(int wParam, void* lParam)
{
    switch (wParam)
    {
    case GUI_ENABLE_OK_BUTTON:
        m_btnOk->setEnabled(true);
        break;
    case GUI_SET_OK_BUTTON_TEXT:
        m_btnOk->setText(*static_cast<const QString*>(lParam));
        break;
    case GUI_SET_STATUS_TEXT:
        m_staticStatus->setText(*static_cast<const QString*>(lParam));
        // repaint draws the new text at once instead of at the next paint.
        m_staticStatus->repaint();
        break;
    case GUI_SET_LIST_ITEM_TEXT:
    {
        const auto* pInfo = static_cast<const ListItemUpdateInfo*>(lParam);
        m_listStatus->SetItemText(pInfo->iRowIndex, pInfo->iColIndex, pInfo->strItemText);
        break;
    }
    case GUI_GET_LIST_ITEM_TEXT:
    {
        auto* pInfo = static_cast<ListItemUpdateInfo*>(lParam);
        // The text is written back into the caller's struct, and the caller reads it once
        // SendGuiCommand returns.
        pInfo->strItemText = m_listStatus->GetItemText(pInfo->iRowIndex, pInfo->iColIndex);
        break;
    }
    case GUI_GET_LIST_ITEM_COUNT:
        *static_cast<int*>(lParam) = m_listStatus->GetItemCount();
        break;
    case GUI_SHOW_REPORT_ICON:
        m_picReportIcon->show();
        break;
    case GUI_SHOW_SAVE_REPORT_BUTTON:
        m_btnSaveReport->show();
        break;
    case GUI_ENABLE_DIALOG:
        setEnabled(true);
        break;
    default:
        break;
    }
    return 0;
}

void CRunDialog::SendGuiCommand(int nCode, void* pArgument)
{
    // The lambda refers to nCode and pArgument, which live only for this call.
    SendToThread(this, [&] { OnUwmUpdateGuiObjectsFromThread(nCode, pArgument); });
}

void CRunDialog::SetListItemTextByMessage(int iRowIndex, int iColIndex, QString strItemText)
{
    // info lives on the calling thread's stack; only its address is passed on.
    ListItemUpdateInfo info{iRowIndex, iColIndex, strItemText};
    SendGuiCommand(GUI_SET_LIST_ITEM_TEXT, &info);
}

QString CRunDialog::GetListItemTextByMessage(int iRowIndex, int iColIndex)
{
    ListItemUpdateInfo info{iRowIndex, iColIndex, QString()};
    SendGuiCommand(GUI_GET_LIST_ITEM_TEXT, &info);
    return info.strItemText;
}

void CRunDialog::OnBnClickedOk()
{
    if (m_bProcessRunning)
    {
        // The run may end while the question is open: the question then
        // goes away (answering IDCANCEL) and nothing is stopped.
        if (AfxMessageBox(QStringLiteral("Do you want to stop the saving process?"), MB_YESNO | MB_ICONQUESTION,
                          &m_stopQuestion) == IDYES &&
            m_bProcessRunning)
        {
            // Setting the flags does not end the run: OK keeps asking until m_bProcessRunning
            // clears.
            m_bStopRequested = true;
            gbStop = true;
        }
        return;
    }
    // The dialog is accepted only once no process runs.
    accept();
}

void CRunDialog::OnSaveReport()
{
    ExportToCSVFile(m_listStatus, 1, QLatin1Char(','));
}

void CRunDialog::closeEvent(QCloseEvent* pEvent)
{
    if (m_bProcessRunning)
    {
        // ignore keeps the window open while the run goes on.
        pEvent->ignore();
        AfxMessageBox(QStringLiteral("Please wait while current process finishes"), MB_OK);
        return;
    }
    QDialog::closeEvent(pEvent);
}

void CRunDialog::reject()
{
    // Every way of cancelling the dialog is a close.
    if (m_bProcessRunning)
    {
        // Esc and the other cancel paths are refused during a run, the same as closeEvent refuses
        // the window's close button.
        AfxMessageBox(QStringLiteral("Please wait while current process finishes"), MB_OK);
        return;
    }
    QDialog::reject();
}
