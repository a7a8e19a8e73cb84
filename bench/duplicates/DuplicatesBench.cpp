// Duplicate look-up plus recording against databases of 10,000 and 1,000,000
// stored keys, and message keys computed per second over generated headers.
#include "AppSettings.h"
#include "BenchSize.h"
#include "DuplicateDb.h"
#include "Email.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <vector>

namespace {

// Eight random bytes in Base64 always make a 12-character key, so a repeat among the stored and
// measured keys is unlikely and nearly every look-up is followed by a recording.
QString RandomKey(std::mt19937_64& random)
{
    const quint64 nValue = random();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(&nValue), 8).toBase64());
}

// Fills the file with nKeys random keys in one transaction (the table and
// index already exist).
bool FillDatabase(const QString& strPath, int nKeys, std::mt19937_64& random)
{
    sqlite3* pDb = nullptr;
    if (sqlite3_open(QFile::encodeName(strPath).constData(), &pDb) != SQLITE_OK)
        return false;
    // Inserting inside one transaction commits the keys together; only the result of COMMIT
    // decides what the function returns.
    sqlite3_exec(pDb, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* pInsert = nullptr;
    sqlite3_prepare_v2(pDb, "INSERT INTO EMAIL_ID_INFO (mailid) VALUES (?)", -1, &pInsert, nullptr);
    for (int i = 0; i < nKeys; ++i) {
        const QByteArray key = RandomKey(random).toLatin1();
        // SQLITE_TRANSIENT has SQLite copy the text, since key is destroyed at the end of each
        // pass.
        sqlite3_bind_text(pInsert, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_step(pInsert);
        // Resetting lets the one prepared statement be bound and stepped again for the next key.
        sqlite3_reset(pInsert);
    }
    sqlite3_finalize(pInsert);
    const bool bOk = sqlite3_exec(pDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(pDb);
    return bOk;
}

// Microseconds per look-up plus recording of a new key, median of 5 rounds.
double MeasureLookUpAndAdd(int nStoredKeys, std::mt19937_64& random)
{
    const QString strName = QStringLiteral("bench%1").arg(nStoredKeys);
    sqlite3* objSQLite = nullptr;
    QString strError;
    // The first open creates the database file with its table and index, so FillDatabase can
    // insert straight into it; closing before the fill keeps the two connections apart, and the
    // database is then reopened for the timed part.
    if (!OpenDuplicateDb(objSQLite, strName, QString(), true, strError)) {
        std::fprintf(stderr, "%s\n", qPrintable(strError));
        return -1;
    }
    CloseDuplicateDb(objSQLite);
    if (!FillDatabase(GetDuplicateDbPath(strName, QString(), true), nStoredKeys, random))
        return -1;
    if (!OpenDuplicateDb(objSQLite, strName, QString(), true, strError))
        return -1;

    // 5,000 operations per round, or 50 when tiny.
    const int nOperations = BenchSize(5000, 50);
    std::vector<double> vecRounds;
    for (int nRound = 0; nRound < 5; ++nRound) {
        // Fresh keys are made before the timer starts, so generating them is not timed.
        std::vector<QString> vecKeys;
        for (int i = 0; i < nOperations; ++i)
            vecKeys.push_back(RandomKey(random));
        QElapsedTimer timer;
        timer.start();
        for (const QString& strKey : vecKeys) {
            bool bDuplicate = false;
            // A failed look-up, or a failed recording of a key not found, ends the measurement
            // with -1; a key found already is only looked up.
            if (!FindKeyInDuplicateDb(objSQLite, strKey, bDuplicate, strError) ||
                (!bDuplicate && !AddKeyToDuplicateDb(objSQLite, strKey, strError))) {
                std::fprintf(stderr, "%s\n", qPrintable(strError));
                CloseDuplicateDb(objSQLite);
                return -1;
            }
        }
        // Nanoseconds / 1000 / operations gives microseconds per operation: 10,000,000 ns over
        // 5,000 operations is 2 us.
        vecRounds.push_back(double(timer.nsecsElapsed()) / 1000.0 / nOperations);
    }
    CloseDuplicateDb(objSQLite);
    // After sorting the 5 rounds, index 5 / 2 = 2 is the median.
    std::sort(vecRounds.begin(), vecRounds.end());
    return vecRounds[vecRounds.size() / 2];
}

// The three tables hold 10, 4 and 6 entries, matching the % 10, % 4 and % 6 that pick from them.
const char* const garrNames[] = {"Alice Martin", "Bob Smith", "Carol Jones", "Dave O'Brien", "Eve Müller",
                                 "Frank Lefèvre", "Grace Ho", "Heidi Schmidt", "Ivan Petrov", "Judy Nakamura"};
const char* const garrDomains[] = {"example.com", "mail.example.org", "corp.example.net", "example.de"};
const char* const garrSubjects[] = {"Quarterly report", "Re: meeting tomorrow", "Fwd: invoice 2024-118",
                                    "Lunch?", "Project status update for the week", "Your order has shipped"};

// The local part is the lower-cased name with spaces turned to dots and apostrophes dropped: "Dave
// O'Brien" gives dave.obrien@ and one of the domains.
QByteArray Address(std::mt19937_64& random, bool bWithName)
{
    const QByteArray name(garrNames[random() % 10]);
    QByteArray local = name.toLower();
    local.replace(' ', '.').replace('\'', "");
    const QByteArray address = local + "@" + garrDomains[random() % 4];
    if (!bWithName)
        return address;
    return (random() % 2 ? "\"" + name + "\"" : name) + " <" + address + ">";
}

// A header of the kind mail servers hand over: trace fields, the six key
// fields with display names, encoded subjects now and then, MIME fields.
QByteArray MakeHeader(std::mt19937_64& random, int nIndex)
{
    QByteArray header;
    // Three Received fields, each folded onto continuation lines that begin with a tab.
    for (int i = 0; i < 3; ++i)
        header += "Received: from mx" + QByteArray::number(i) + ".example.net (mx.example.net [192.0.2." +
                  QByteArray::number(i + 1) + "])\r\n\tby mail.example.org with ESMTPS id " +
                  QByteArray::number(quint64(random()), 36) + "\r\n\tfor <inbox@example.org>; Mon, 1 Jan 2024 10:0" +
                  QByteArray::number(i) + ":00 +0000\r\n";
    // nIndex in the Message-ID keeps it distinct between headers even if the random part repeats.
    header += "Message-ID: <" + QByteArray::number(quint64(random()), 16) + "." + QByteArray::number(nIndex) +
              "@mail.example.org>\r\n";
    header += "Date: Mon, " + QByteArray::number(1 + nIndex % 28) + " Jan 2024 10:00:00 +0100\r\n";
    header += "From: " + Address(random, true) + "\r\n";
    header += "To: " + Address(random, true);
    // Zero to three more recipients follow on folded lines, each with or without a display name.
    const int nMore = int(random() % 4);
    for (int i = 0; i < nMore; ++i)
        header += ",\r\n " + Address(random, random() % 2);
    header += "\r\n";
    if (random() % 2)
        header += "Cc: " + Address(random, true) + ", " + Address(random, false) + "\r\n";
    // Cases 0 and 1 give encoded-word subjects (half the headers); cases 2 and 3 pick a plain one.
    switch (random() % 4) {
    case 0:
        header += "Subject: =?UTF-8?Q?R=C3=A9union_de_l=27=C3=A9quipe?= =?UTF-8?B?IOKAkyBqZXVkaQ==?=\r\n";
        break;
    case 1:
        header += "Subject: =?iso-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=\r\n";
        break;
    default:
        header += QByteArray("Subject: ") + garrSubjects[random() % 6] + "\r\n";
    }
    header += "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b" + QByteArray::number(nIndex) +
              "\"\r\nX-Mailer: Example Mailer 1.0\r\n\r\n";
    // The body is one text part between the boundary "b<index>" and its closing delimiter.
    return header + "--b" + QByteArray::number(nIndex) + "\r\nContent-Type: text/plain\r\n\r\nHello\r\n--b" +
           QByteArray::number(nIndex) + "--\r\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    // The settings file names the temporary directory as DataFolder, and FENWARP_CONFIG plus
    // Reload make the code read it.
    QFile ini(temp.filePath(QStringLiteral("fenwarp.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write("[General]\nDataFolder=" + QFile::encodeName(temp.path()) + "\n");
    ini.close();
    qputenv("FENWARP_CONFIG", QFile::encodeName(ini.fileName()));
    CAppSettings::Reload();

    // A fixed seed gives every run the same keys and headers.
    std::mt19937_64 random(42);
    const double dSmall = MeasureLookUpAndAdd(BenchSize(10000, 100), random);
    const double dLarge = MeasureLookUpAndAdd(BenchSize(1000000, 1000), random);
    // Either measurement returns -1 on failure, which ends the program with 1.
    if (dSmall <= 0 || dLarge <= 0)
        return 1;
    std::printf("look-up + record at     10,000 keys: %8.2f us/op\n", dSmall);
    std::printf("look-up + record at  1,000,000 keys: %8.2f us/op\n", dLarge);
    std::printf("ratio 1,000,000 / 10,000:            %8.2f (target <= 2)\n", dLarge / dSmall);

    std::vector<QByteArray> vecMessages;
    for (int i = 0, n = BenchSize(10000, 100); i < n; ++i)
        vecMessages.push_back(MakeHeader(random, i));
    // The highest rate of 3 rounds is reported.
    double dBest = 0;
    for (int nRound = 0; nRound < 3; ++nRound) {
        QElapsedTimer timer;
        timer.start();
        qsizetype nTotal = 0;
        for (const QByteArray& message : vecMessages) {
            CEmail email;
            email.LoadFromMime(message);
            nTotal += email.ComputeMessageKey(QStringLiteral("base64"), true).size();
        }
        const double dPerSecond = vecMessages.size() / (double(timer.nsecsElapsed()) / 1e9);
        dBest = std::max(dBest, dPerSecond);
        // Every message key must be 12 characters long, so the total must be 12 times the number
        // of messages; any other total fails the run.
        if (nTotal != qsizetype(vecMessages.size()) * 12)
            return 1;
    }
    std::printf("message keys over 10,000 headers:    %8.0f keys/s\n", dBest);
    return 0;
}
