#pragma once
// The main window: the source list, the destination list and the mapping
// grid, the commands that fill and empty them, the mapping CSV and the start
// of a migration. Over an empty list a welcome panel stands in its place.
#include "AccountListGrid.h"
#include "MappingGrid.h"
#include "WelcomePanel.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

class QLabel;
class CMappingCsvPathEdit;
class CButtonFullColour;

enum
{
    UM_SHOW_INITIAL_POPUP = 500,
};

class CMainWindow : public QDialog
{
    Q_OBJECT
public:
    explicit CMainWindow(QWidget* pParent = nullptr);
    ~CMainWindow() override;

    // True when column nColumn of some row of the grid names the mailbox
    // strItem (the address rule of MailboxAddressIndex.h).
    static bool FindItem(QString strItem, const CGrid* pGrid, int nColumn);
    void AddItemInDropList();
    void UpdateAllGridData();
    void ShowPopup();
    long ShowInitialPopup(unsigned long wParam, long lParam);

    // Rows as the commands and the CSV import append them.
    void AddSourceRow(const QString& strLogin, const QString& strPassword, const QString& strMailbox,
                      const QString& strServer, int nPort, int nSsl, const QString& strProxyServer,
                      int nProxyPort);
    void AddDestinationRow(const QString& strLogin, const QString& strPassword, const QString& strMailbox,
                           const QString& strServer);
    void AddMappingRow(const QString& strSource, const QString& strDestination);
    // One destination row per address not listed yet (an address listed
    // already keeps its row and its earlier credentials).
    void AddDestinationMailboxes(const QString& strLogin, const QString& strPassword, const QString& strServer,
                                 const QList<QString>& listAddresses);

    // ---- commands ----
    void OnAddSource();  // add an IMAP source
    void OnRemoveSelectedSources();  // remove selected sources
    void OnRemoveAllSources();  // remove all sources
    void OnConnectDestinations();  // connect destination mailboxes
    void OnRemoveSelectedDestinations();  // remove selected destinations
    void OnRemoveAllDestinations(); // remove all destinations
    void OnRemoveSelectedMappings(); // remove selected mapping rows
    void OnRemoveAllMappings(); // remove all mapping rows (and sources)
    void OnSetFilterAndMigrate();  // set filter and migrate
    void OnExportMappingCsv();  // export the mapping CSV
    void OnImportMappingCsv();  // import a mapping CSV
    void OnSampleCsv();  // sample CSV file (the export)
    void OnHomePage(); // home page
    void OnVideoTutorial(); // video tutorial
    void OnAbout(); // about
    void OnContactSupport(); // contact support

    // Mapping CSV (MappingCsv.h): the whole file for the current grids.
    QString GetMappingCsvText() const;
    // "Quenmarsh - Sample _QMH2024_3_7_9_5_0.csv" for 7 March 2024, 09:05:00.
    static QString GetMappingCsvFileName(const QDateTime& dtNow);
    // Adds the rows of a mapping CSV's text; each data line that cannot be
    // taken adds "line <number>: <reason>" to listRejected.
    void ImportMappingCsvText(const QString& strText, QStringList& listRejected);

    CAccountListGrid m_gridSource;
    CAccountListGrid m_gridDestination;
    CMappingGrid m_gridMapping;
    CMappingCsvPathEdit* m_editBrowse = nullptr;
    CWelcomePanel m_dlgWelcomeSource;
    CWelcomePanel m_dlgWelcomeDestination;
    CWelcomePanel m_dlgWelcomeMapping;

    // Controls by their resource id (buttons, titles, frames, picture).
    QWidget* ControlById(int nID) const { return m_mapControls.value(nID, nullptr); }

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void reject() override;

private:
    bool OnInitDialog();
    void CreateControls();
    // Removes the rows holding a selected cell, each once.
    static void RemoveSelectedRows(CGrid& grid);
    void OpenSettingPage(const char* chKey);

    QMap<int, QWidget*> m_mapControls;
};
