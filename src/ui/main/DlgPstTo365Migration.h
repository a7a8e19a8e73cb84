#pragma once
// The main window: the source list, the destination list and the mapping
// grid, the commands that fill and empty them, the mapping CSV and the start
// of a migration. Over an empty list a welcome panel stands in its place.
#include "BCGPGridCtrlEX.h"
#include "BCGPReportCtrlEX.h"
#include "DlgPstTo365WelcomeScreen.h"
#include "MfcTypes.h"

#include <QDialog>
#include <QMap>

class QLabel;
class CBCGPEditEx;
class CButtonFullColour;

enum
{
    UM_SHOW_INITIAL_POPUP = 500,
};

class CDlgPstTo365Migration : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgPstTo365Migration(QWidget* pParent = nullptr);
    ~CDlgPstTo365Migration() override;

    // True when column nColumn of some row of the grid names the mailbox
    // strItem (the address rule of MailboxAddressIndex.h).
    static bool FindItem(CString strItem, const CBCGPGridCtrl* pGrid, int nColumn);
    void AddItemInDropList();
    void UpdateAllGridData();
    void ShowPopup();
    long ShowInitialPopup(unsigned long wParam, long lParam);

    // Rows as the commands and the CSV import append them.
    void AddSourceRow(const CString& strLogin, const CString& strPassword, const CString& strMailbox,
                      const CString& strServer, int nPort, int nSsl, const CString& strProxyServer,
                      int nProxyPort);
    void AddDestinationRow(const CString& strLogin, const CString& strPassword, const CString& strMailbox,
                           const CString& strServer);
    void AddMappingRow(const CString& strSource, const CString& strDestination);
    // One destination row per address not listed yet (an address listed
    // already keeps its row and its earlier credentials).
    void AddDestinationMailboxes(const CString& strLogin, const CString& strPassword, const CString& strServer,
                                 const QList<CString>& listAddresses);

    // ---- commands ----
    void OnBnClickedButton1();  // add an IMAP source
    void OnBnClickedButton2();  // remove selected sources
    void OnBnClickedButton3();  // remove all sources
    void OnBnClickedButton4();  // connect destination mailboxes
    void OnBnClickedButton5();  // remove selected destinations
    void OnBnClickedButton10(); // remove all destinations
    void OnBnClickedButton12(); // remove selected mapping rows
    void OnBnClickedButton18(); // remove all mapping rows (and sources)
    void OnBnClickedButton6();  // set filter and migrate
    void OnBnClickedButton7();  // export the mapping CSV
    void OnBnClickedButton8();  // import a mapping CSV
    void OnBnClickedButton9();  // sample CSV file (the export)
    void OnBnClickedButton19(); // home page
    void OnBnClickedButton20(); // video tutorial
    void OnBnClickedButton21(); // about
    void OnBnClickedButton22(); // contact support

    // Mapping CSV (MappingCsv.h): the whole file for the current grids.
    CString GetMappingCsvText() const;
    // "Quenmarsh - Sample _QMH2024_3_7_9_5_0.csv" for 7 March 2024, 09:05:00.
    static CString GetMappingCsvFileName(const QDateTime& dtNow);
    // Adds the rows of a mapping CSV's text; each data line that cannot be
    // taken adds "line <number>: <reason>" to listRejected.
    void ImportMappingCsvText(const CString& strText, QStringList& listRejected);

    CBCGPReportCtrlEX m_gridSource;
    CBCGPReportCtrlEX m_gridDestination;
    CBCGPGridCtrlEX m_gridMapping;
    CBCGPEditEx* m_editBrowse = nullptr;
    CDlgPstTo365WelcomeScreen m_dlgWelcomeSource;
    CDlgPstTo365WelcomeScreen m_dlgWelcomeDestination;
    CDlgPstTo365WelcomeScreen m_dlgWelcomeMapping;

    // Controls by their resource id (buttons, titles, frames, picture).
    QWidget* GetDlgItem(int nID) const { return m_mapControls.value(nID, nullptr); }

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void reject() override;

private:
    bool OnInitDialog();
    void CreateControls();
    // Removes the rows holding a selected cell, each once.
    static void RemoveSelectedRows(CBCGPGridCtrl& grid);
    void OpenSettingPage(const char* chKey);

    QMap<int, QWidget*> m_mapControls;
};
