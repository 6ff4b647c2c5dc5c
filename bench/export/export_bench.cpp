// Export benchmark: exports N documents of SIZE KB through the export run (in-memory catalogue,
// real files), then measures the floor on the same files in the same run: `cp` of the source
// files plus writing N small files. Prints both times, their ratio and the run's peak memory.
//
//   export_bench WORKDIR [N] [SIZE_KB]
#include "core/config.h"
#include "db/memory_connection.h"
#include "export/export_run.h"
#include "platform/credential_store.h"
#include "platform/scripted_interaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <sys/resource.h>

#include <cstdio>

namespace {

// Returns the same range for any of the three flags: 2000-01-01 to 2100-01-01. Every row built
// below is dated 2010-01-01, so each falls inside it.
struct WideSelection : exportprep::DocumentSelection {
    std::optional<exportprep::SelectionRanges> choose(bool, bool, bool) override
    {
        exportprep::SelectionRanges r;
        r.dini = QDate(2000, 1, 1);
        r.dfin = QDate(2100, 1, 1);
        return r;
    }
};

// ru_maxrss is the highest resident size the process has reached so far, in kilobytes on Linux. It
// never goes down, so the value read after the run is at least the value read before it.
long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: export_bench WORKDIR [N] [SIZE_KB]\n");
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[1]);
    // std::atoi gives 0 for text that is not a number. With no argument the defaults are 10000
    // documents of 50 KB.
    const int n = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int sizeKb = argc > 3 ? std::atoi(argv[3]) : 50;
    const QString docs = work + "/docs/", out = work + "/export", floorDir = work + "/floor";
    // Clears everything left in WORKDIR, sources included. Only the output and floor folders are
    // created here; the source group folders are made inside the loop.
    QDir(work).removeRecursively();
    QDir().mkpath(out);
    QDir().mkpath(floorDir);

    auto mem = std::make_shared<db::MemoryDatabase>();
    mem->addTable("documenti", {"SYS_RECORD", "SYS_FILENAME", "SYS_DATA", "num_attiva", "num_registro", "num_prot"});
    // One buffer of sizeKb * 1024 bytes is written to every source file; the default 50 gives
    // 51200 bytes.
    QByteArray body(sizeKb * 1024, 'k');
    QStringList sources;
    for (int i = 1; i <= n; ++i) {
        // The folder is i / 500, zero-padded to 8 digits. Documents 1-499 go to 00000000, 500-999
        // to 00000001, and i = 1234 goes to 00000002.
        const QString group = QStringLiteral("%1").arg(i / 500, 8, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("doc%1.tif").arg(i);
        QDir().mkpath(docs + group);
        QFile f(docs + group + "/" + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size())
            return 1;
        sources << f.fileName();
        // The values follow the table's column order: the record number i, the bare file name, a
        // date inside WideSelection's range, then num_prot = i.
        mem->addRow("documenti", {i, name, QDate(2010, 1, 1), 1, 1, i});
    }
    // Taken after the sources and catalogue rows exist, so the later reading shows what the export
    // run adds to the peak.
    const long beforeKb = peakKb();

    platform::MemoryCredentialStore store;
    platform::setCredentialStore(&store);
    CfgParams().PathExport = out;
    db::DatabaseOpenerScope opener(db::MemoryConnection::opener(mem));
    platform::ScriptedInteraction ui;
    platform::InteractionScope scope(ui);
    WideSelection selection;
    exportprep::ArchList archives;
    exportprep::ArchExpo a;
    a.Archivio = "Bench";
    a.CodFis = "BEN";
    a.IdTipoDoc = 1;
    a.Anno = 2010;
    a.Tabella = "documenti";
    a.PathDocs = docs;
    a.bSelez = true;
    archives << a;

    QElapsedTimer t;
    t.start();
    // The timer also covers the construction of ExportRun, not only run().
    exportprep::ExportRun run(archives, selection);
    run.run();
    const qint64 runMs = t.elapsed();
    const long afterKb = peakKb();

    // Floor: cp of the same sources, then N small files written.
    t.restart();
    QProcess cp;
    // A single cp process receives all N source paths followed by the target folder.
    // waitForFinished(-1) waits with no time limit.
    cp.start("cp", QStringList() << sources << floorDir);
    cp.waitForFinished(-1);
    const QByteArray small(600, 'x');
    for (int i = 1; i <= n; ++i) {
        QFile f(floorDir + QStringLiteral("/m%1.xml").arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(small) != small.size())
            return 1;
    }
    const qint64 floorMs = t.elapsed();

    // The ratio is export time over floor time: for example, 5000 ms over 4000 ms gives 1.25. When
    // the floor takes under 1 ms the ratio is printed as 0 rather than dividing by zero.
    std::printf("documents %d of %d KB: exported %d, export %lld ms, floor (cp + %d small files) %lld ms, "
                "ratio %.2f (goal <= 1.25); peak memory %ld KB before the run, %ld KB after\n",
                n, sizeKb, run.totals().exported, static_cast<long long>(runMs), n, static_cast<long long>(floorMs),
                floorMs > 0 ? double(runMs) / double(floorMs) : 0.0, beforeKb, afterKb);
    QDir(work).removeRecursively();
    // Exits with 0 only when every one of the N documents was counted as exported.
    return run.totals().exported == n ? 0 : 1;
}
