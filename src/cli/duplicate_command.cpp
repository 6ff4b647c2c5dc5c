// put_KORVALIS-cli duplicate: the duplication run of the "Duplicazione AREE" window, unattended.
// The window itself does the work (off screen): the areas are chosen in its combos, the archives
// ticked in its list, the new names written into the list's name column, and "&Duplica" pressed.
#include "command.h"
#include "configured_start.h"
#include "console_interaction.h"

#include "duplicate/frm_copy.h"
#include "grid/grd_comm.h"
#include "platform/txt_frmt.h"
#include "shell/config.h"
#include "shell/par_inizio.h"

#include <QComboBox>
#include <QRegularExpression>

namespace cli {

namespace {

const QString kName = QStringLiteral("put_KORVALIS-cli duplicate");
// The list editor takes at most this many characters.
constexpr int kMaxArchiveName = 100;

void help(ConsoleInteraction& console)
{
    console.info(QStringLiteral(
        "usage: put_KORVALIS-cli duplicate --area ORIGIN --name NEWNAME --parent-path DIR\n"
        "                                  [--parent-area NAME] [--fiscal-code CF] [--year YYYY]\n"
        "                                  [--archive NAME]... [--rename OLD=NEW]...\n"
        "Creates a new area in the database of the configuration (put_KORVALIS-cli --help says\n"
        "which file) from archives of an existing one: the area folder under DIR, and for every\n"
        "chosen archive a folder with its KVDoc.id file, an empty document table with the\n"
        "structure of the archive's table, and a catalogue row.\n"
        "  --area ORIGIN       the origin area as the window lists it\n"
        "  --name NEWNAME      the name of the new area\n"
        "  --parent-path DIR   the existing folder under which the area folder is made\n"
        "  --parent-area NAME  the PARENT area of the new area (default: none)\n"
        "  --fiscal-code CF    the company's fiscal code stored with the copies (default: none)\n"
        "  --year YYYY         the year stored with the copies (default: the current year)\n"
        "  --archive NAME      an archive of the origin area to copy, may be repeated\n"
        "                      (default: every listed archive)\n"
        "  --rename OLD=NEW    copy archive OLD under the name NEW, may be repeated\n"
        "Exit status: 0 when every chosen archive was copied, 1 when anything was refused or\n"
        "failed, 2 on a bad command line."));
}

// The combo entry for an area as typed: its text as listed, or its own name without the
// "   -  parent" the list adds; -1 when there is none.
int findArea(const QComboBox* combo, const QString& area)
{
    for (int k = 0; k < combo->count(); ++k) {
        const QString text = combo->itemText(k);
        if (text == area || text.section(QStringLiteral("   -  "), 0, 0) == area)
            return k;
    }
    return -1;
}

QString knownAreas(const QComboBox* combo)
{
    QStringList known;
    for (int k = 0; k < combo->count(); ++k)
        known << combo->itemText(k);
    return known.join(QStringLiteral(", "));
}

int runDuplicate(const QStringList& arguments, ConsoleInteraction& console)
{
    QString area, name, parentPath, parentArea, fiscalCode, year;
    bool areaGiven = false, nameGiven = false, pathGiven = false, parentGiven = false, codeGiven = false,
         yearGiven = false;
    QStringList archives;
    QList<QPair<QString, QString>> renames;

    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            help(console);
            return ExitOk;
        }
        QString* value = nullptr;
        bool* given = nullptr;
        if (a == QLatin1String("--area"))
            value = &area, given = &areaGiven;
        else if (a == QLatin1String("--name"))
            value = &name, given = &nameGiven;
        else if (a == QLatin1String("--parent-path"))
            value = &parentPath, given = &pathGiven;
        else if (a == QLatin1String("--parent-area"))
            value = &parentArea, given = &parentGiven;
        else if (a == QLatin1String("--fiscal-code"))
            value = &fiscalCode, given = &codeGiven;
        else if (a == QLatin1String("--year"))
            value = &year, given = &yearGiven;
        else if (a != QLatin1String("--archive") && a != QLatin1String("--rename")) {
            console.error(QStringLiteral("%1: unknown argument \"%2\"").arg(kName, a));
            return ExitUsage;
        }
        if (i + 1 >= arguments.size()) {
            console.error(QStringLiteral("%1: %2 needs a value").arg(kName, a));
            return ExitUsage;
        }
        const QString v = arguments[++i];
        if (a == QLatin1String("--archive")) {
            archives << v.trimmed();
        } else if (a == QLatin1String("--rename")) {
            const qsizetype eq = v.indexOf(QLatin1Char('='));
            const QString from = eq < 0 ? QString() : v.left(eq).trimmed();
            const QString to = eq < 0 ? QString() : v.mid(eq + 1);
            if (from.isEmpty() || to.trimmed().isEmpty() || to.size() > kMaxArchiveName) {
                console.error(QStringLiteral("%1: --rename needs OLD=NEW, NEW of 1 to %2 characters (\"%3\")")
                                  .arg(kName)
                                  .arg(kMaxArchiveName)
                                  .arg(v));
                return ExitUsage;
            }
            renames.append({from, to});
        } else {
            *value = v;
            *given = true;
        }
    }
    if (!areaGiven || !nameGiven || !pathGiven) {
        console.error(QStringLiteral("%1: --area, --name and --parent-path are needed (--help for more)").arg(kName));
        return ExitUsage;
    }
    if (yearGiven && !QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(year).hasMatch()) {
        console.error(QStringLiteral("%1: the year must be four digits (\"%2\")").arg(kName, year));
        return ExitUsage;
    }

    if (!openConfiguredDatabase(kName, console))
        return ExitFailed;

    int status = ExitOk;
    {
        duplicate::frmCopy window;
        auto usage = [&](const QString& problem) {
            console.error(QStringLiteral("%1: %2").arg(kName, problem));
            ClosBase();
            return int(ExitUsage);
        };

        const int origin = findArea(window.cmbFlds2, area);
        if (origin < 0)
            return usage(QStringLiteral("no area \"%1\"; areas: %2").arg(area, knownAreas(window.cmbFlds2)));
        int parent = -1;
        if (parentGiven) {
            parent = findArea(window.cmbFlds3, parentArea);
            if (parent < 0)
                return usage(
                    QStringLiteral("no PARENT area \"%1\"; areas: %2").arg(parentArea, knownAreas(window.cmbFlds3)));
        }

        window.cmbFlds2->setCurrentIndex(origin);  // loads the list, as choosing it does
        window.cmbFlds3->setCurrentIndex(parent);
        window.txtFlds0->SetText(name);
        window.txtFlds1->SetText(parentPath);
        if (yearGiven)
            window.txtFlds3->SetText(year);
        if (codeGiven) {
            const int item = window.cmbFlds0->findText(fiscalCode, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (item >= 0)
                window.cmbFlds0->setCurrentIndex(item);
            else
                window.cmbFlds0->setEditText(fiscalCode);
        }

        QStringList missing = archives;
        for (const auto& [from, to] : renames)
            missing << from;
        missing.removeDuplicates();
        for (duplicate::ArchCopy& a : window.aArch) {
            const QString listed = a.Archivio.trimmed();
            a.bSelez = archives.isEmpty() || archives.contains(listed);
            missing.removeAll(listed);
        }
        if (!missing.isEmpty())
            return usage(QStringLiteral("not listed in the area: %1").arg(missing.join(QStringLiteral(", "))));

        // New names go where the user types them: the list's name column, then written back.
        for (qint32 r = 1; r <= window.nArch(); ++r) {
            const QString listed = window.aArch[r - 1].Archivio.trimmed();
            for (const auto& [from, to] : renames)
                if (from == listed)
                    window.clsList->setTextMatrix(r, duplicate::frmCopy::kNameCol, to);
        }
        window.AggiList();

        int ticked = 0;
        for (const duplicate::ArchCopy& a : window.aArch)
            ticked += a.bSelez ? 1 : 0;

        window.cmdCopy_Click();
        const duplicate::DuplicationTotals& t = window.lastTotals();
        for (const duplicate::ArchCopy& a : window.lastArchives())
            if (a.bSelez && !a.PathDocs.isEmpty())
                console.info(QStringLiteral("  %1: table %2, folder %3").arg(a.Archivio, a.Seriale, a.PathDocs));
        console.info(QStringLiteral("duplicate: %1 archive(s) ticked, %2 copied, %3 skipped, %4 error(s), new area %5")
                         .arg(ticked)
                         .arg(t.copied)
                         .arg(t.skipped)
                         .arg(t.errors)
                         .arg(t.newAreaId ? QString::number(*t.newAreaId) : QStringLiteral("none")));
        if (window.lastOutcome() == duplicate::DuplicationRun::Outcome::NothingListed)
            console.error(QStringLiteral("%1: the area lists no archive to copy").arg(kName));
        const bool finished = window.lastOutcome() == duplicate::DuplicationRun::Outcome::Finished;
        if (!finished || t.copied != ticked || t.skipped > 0 || t.errors > 0)
            status = ExitFailed;
    }
    ClosBase();
    return status;
}

const CommandRegistration registration{
    {"duplicate", "create a new area from archives of an existing one", &runDuplicate}};

} // namespace

} // namespace cli
