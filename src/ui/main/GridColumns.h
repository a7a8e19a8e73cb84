#pragma once
// Column layouts of the main window's three grids and of the run list. Every
// reader of the grids takes a cell's display text.

// Source list: one row per source mailbox; only the mailbox column shows.
enum SourceGridColumn
{
    SourceGridColumnLoginAccount = 0, // "Parent Account Name": IMAP login
    SourceGridColumnPassword = 1,     // "password": IMAP password
    SourceGridColumnMailbox = 2,      // "Mailboxes": the row's key
    SourceGridColumnServer = 3,       // "Server Name": IMAP host
    SourceGridColumnPort = 4,         // "Port Number" (integer)
    SourceGridColumnSsl = 5,          // "SSL": 1 TLS, 0 plain (integer)
    SourceGridColumnProxyServer = 6,  // "Proxy Server", may be empty
    SourceGridColumnProxyPort = 7,    // "Proxy  Port" (integer)
    SourceGridColumnCount = 8,
};

// Destination list: one row per destination mailbox.
enum DestinationGridColumn
{
    DestinationGridColumnLoginAccount = 0, // administrator address, or client id (app-only)
    DestinationGridColumnPassword = 1,     // password, or client secret
    DestinationGridColumnMailbox = 2,      // the row's key
    DestinationGridColumnServer = 3,       // Exchange host (empty for Office 365), or tenant
    DestinationGridColumnCount = 4,
};

// Mapping grid: one row per source row.
enum MappingGridColumn
{
    MappingGridColumnSource = 0,             // "Source Account", same text as source column 2
    MappingGridColumnDestinationParent = 1,  // never filled, hidden
    MappingGridColumnDestination = 2,        // drop-down: a destination mailbox or "Select..."
    MappingGridColumnCount = 3,
};

// Run list of the run dialog.
enum RunListColumn
{
    RunListColumnMailbox = 0,
    RunListColumnFolder = 1,
    RunListColumnStatus = 2,
    RunListColumnItemCount = 3,
    RunListColumnErrorDetails = 4,
    RunListColumnCount = 5,
};

// Text of an unmapped mapping cell.
inline constexpr const char* kSelectText = "Select...";
